// Starts flarebox in the page: checks for WebGL 2, hands the canvas and its
// context to the program (flarebox.js and flarebox.wasm, beside this file)
// and shows what it reports. window.flarebox tells the state to a reader of
// the page (the browser test): state is "loading", "running", "ended" or
// "failed"; frames counts the frames drawn; work sums the frames' own work
// (update and present, in ms, as the program measures it inside each frame).
'use strict';

(function () {
    const page = {
        state: 'loading', frames: 0, work: { frames: 0, ms: 0 }, effects: [], message: '', startHooks: [],
        runningHooks: [],
    };
    window.flarebox = page;

    const canvas = document.getElementById('canvas');
    const message = document.getElementById('message');

    function show(text, state) {
        page.state = state;
        page.message = text;
        message.textContent = text;
        message.hidden = false;
    }

    // A message that stops nothing, which the visitor may dismiss.
    page.notice = (text) => {
        let notice = document.getElementById('notice');
        if (!notice) {
            notice = document.createElement('p');
            notice.id = 'notice';
            notice.setAttribute('role', 'status');
            message.after(notice);
        }
        notice.textContent = text + ' ';
        const dismiss = document.createElement('button');
        dismiss.type = 'button';
        dismiss.textContent = 'Dismiss';
        dismiss.addEventListener('click', () => { notice.hidden = true; });
        notice.appendChild(dismiss);
        notice.hidden = false;
    };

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

    // The room for the canvas: beside the controls when the window is wide
    // enough for both, above them otherwise, and no taller than the window.
    function canvasRoom() {
        const full = document.documentElement.clientWidth - 32;
        const beside = full - 18 * 15 - 16;
        const top = canvas.getBoundingClientRect().top + window.scrollY;
        return [beside >= 256 ? beside : full, Math.floor(window.innerHeight - top - 8)];
    }

    // The keys flarebox uses would reload the page (F5) or scroll it.
    const taken = new Set(['F5', 'F9', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']);
    window.addEventListener('keydown', (event) => {
        if (taken.has(event.key)) {
            event.preventDefault();
        }
    }, true);

    // An error that escapes the program outside a frame (in an input
    // handler, say) is shown as the frames' own errors are.
    window.addEventListener('error', (event) => {
        if (page.state === 'running' || page.state === 'loading') {
            show('flarebox stopped on an error: ' + event.message, 'failed');
        }
    });

    // The program always records its session (to /session.txt); ?record in
    // the address is still taken and changes nothing.
    window.Module = {
        canvas: canvas,
        preinitializedWebGLContext: gl,
        arguments: [],
        preRun: [],
        canvasRoom: canvasRoom,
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
            if (page.frames === 1) {
                for (const hook of page.runningHooks) {
                    hook(page);
                }
            }
        },
        onFrameWork(ms) {
            page.work.frames += 1;
            page.work.ms += ms;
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

    // The scripts after this one register their hooks before the program
    // loads: each start hook may add arguments and files of the in-memory
    // file system.
    async function start() {
        const files = [];
        for (const hook of page.startHooks) {
            const added = await hook();
            if (added) {
                window.Module.arguments.push(...(added.arguments || []));
                files.push(...(added.files || []));
            }
        }
        window.Module.preRun.push(() => {
            for (const [name, contents] of files) {
                FS.writeFile(name, contents);
            }
        });
        const script = document.createElement('script');
        script.src = 'flarebox.js';
        script.onerror = () => show('flarebox cannot start: flarebox.js could not be loaded.', 'failed');
        document.body.appendChild(script);
    }
    // Deferred scripts all run before it.
    document.addEventListener('DOMContentLoaded', start);
})();
