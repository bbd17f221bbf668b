// Starts flarebox in the page: checks for WebGL 2, hands the canvas and its
// context to the program (flarebox.js and flarebox.wasm, beside this file)
// and shows what it reports. window.flarebox tells the state to a reader of
// the page (the browser test): state is "loading", "running", "ended" or
// "failed"; frames counts the frames drawn.
'use strict';

(function () {
    const page = { state: 'loading', frames: 0, effects: [], message: '' };
    window.flarebox = page;

    const canvas = document.getElementById('canvas');
    const message = document.getElementById('message');

    function show(text, state) {
        page.state = state;
        page.message = text;
        message.textContent = text;
        message.hidden = false;
    }

    // The drawing buffer is kept between frames, so that what the canvas
    // shows can be read back at any time.
    const gl = canvas.getContext('webgl2', {
        alpha: false, antialias: false, depth: false, stencil: false, preserveDrawingBuffer: true,
    });
    if (!gl) {
        canvas.hidden = true;
        document.getElementById('effects').textContent = '';
        show('flarebox cannot start: this browser offers no WebGL 2, which it needs to show its surface. ' +
             'Try a current browser, or switch on hardware acceleration or WebGL in its settings.', 'failed');
        return;
    }

    // An error that escapes the program outside a frame (in an input
    // handler, say) is shown as the frames' own errors are.
    window.addEventListener('error', (event) => {
        if (page.state === 'running' || page.state === 'loading') {
            show('flarebox stopped on an error: ' + event.message, 'failed');
        }
    });

    const parameters = new URLSearchParams(window.location.search);
    window.Module = {
        canvas: canvas,
        preinitializedWebGLContext: gl,
        arguments: parameters.has('record') ? ['--record', '/session.txt'] : [],
        onEffectNames(names) {
            page.effects = names;
            const list = document.getElementById('effects');
            list.textContent = '';
            for (const name of names) {
                const item = document.createElement('li');
                item.textContent = name;
                list.appendChild(item);
            }
        },
        onRuntimeInitialized() {
            page.state = 'running';
        },
        postMainLoop() {
            page.frames += 1;
        },
        onStartFailed(error) {
            show('flarebox could not start: ' + error, 'failed');
        },
        onLoopEnded(error) {
            if (error) {
                show('flarebox stopped on an error: ' + error, 'failed');
            } else {
                show('flarebox has ended (Escape). Reload the page to start it again.', 'ended');
            }
        },
        onAbort(what) {
            show('flarebox stopped: ' + what, 'failed');
        },
        print(text) {
            console.log(text);
        },
        printErr(text) {
            console.error(text);
        },
    };

    const script = document.createElement('script');
    script.src = 'flarebox.js';
    script.onerror = () => show('flarebox cannot start: flarebox.js could not be loaded.', 'failed');
    document.body.appendChild(script);
})();
