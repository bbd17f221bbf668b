// Starts flarebox in the page: checks that it can run here (served over
// HTTP, WebAssembly, WebGL 2), fetches and compiles flarebox.wasm itself so
// that each way of failing gets its own words (a browser without WebAssembly
// SIMD among them), hands the canvas and its
// context to the program (flarebox.js and flarebox.wasm, beside this file)
// and shows what it reports, until the first frame with a loading indicator.
// A lost WebGL context is given back to the program when the browser
// restores it.
//
// window.flarebox is the page's state for a reader of the page (the browser
// test) and for the page's other scripts, which load after this one (all
// deferred) and may register hooks at their top level:
//   state      "loading", "running" (from the first frame), "ended" or "failed"
//   frames     the frames drawn
//   work       the frames' own work summed, { frames, ms } (update and
//              present, in ms, as the program measures it inside each frame)
//   effects    the effect names, as the program reports them
//   message    the text of the message shown last
//   selected   the index of the menu's entry
//   module     the Emscripten Module object
//   contextLost, contextLosses   whether the WebGL context is lost now, and
//              how often it was lost
//   restoreWait  how long, in ms, the page waits for a lost context to come
//              back before it offers a reload
//   show(text, state)  shows a message over the canvas and sets the state
//   notice(text)  shows a message that stops nothing, with a button to
//              dismiss it
//   startHooks   called and awaited before flarebox.js loads; each returns
//              (a promise of) nothing or { arguments: [...], files: [[path,
//              Uint8Array or string], ...] }: arguments appended to the
//              program's, files written before main runs
//   runningHooks  called once each after the first frame, with window.flarebox
'use strict';

(function () {
    const page = {
        state: 'loading', frames: 0, work: { frames: 0, ms: 0 }, effects: [], message: '', selected: 0, module: null,
        contextLost: false, contextLosses: 0, restoreWait: 5000,
        show, notice, startHooks: [], runningHooks: [],
    };
    window.flarebox = page;

    // The page's elements: the document is all there when a deferred script
    // runs, so show and notice work from the start.
    const element = {
        canvas: document.getElementById('canvas'),
        messageBox: document.getElementById('message-box'),
        message: document.getElementById('message'),
        reload: document.getElementById('reload'),
        loading: document.getElementById('loading'),
        notice: document.getElementById('notice'),
        noticeText: document.getElementById('notice-text'),
        effects: document.getElementById('effects'),
    };

    function setState(state) {
        page.state = state;
        document.documentElement.dataset.flarebox = state;
    }

    // The message over the canvas, with a reload button when reloading is
    // the way on. The loading indicator goes when a message comes.
    function say(text, reload) {
        page.message = text;
        element.message.textContent = text;
        element.reload.hidden = !reload;
        element.message.hidden = false;
        element.messageBox.hidden = false;
        element.loading.hidden = true;
    }

    function unsay() {
        element.message.hidden = true;
        element.messageBox.hidden = true;
    }

    function show(text, state) {
        setState(state);
        say(text, false);
    }

    function notice(text) {
        element.noticeText.textContent = text;
        element.notice.hidden = false;
    }

    // Without a canvas to show (no WebGL 2, nothing to run), only the
    // message stays: no black box, no loading, no effect list.
    function failWithoutCanvas(text) {
        element.canvas.hidden = true;
        element.effects.textContent = '';
        show(text, 'failed');
    }

    function cannotStart(text) {
        show('flarebox cannot start: ' + text, 'failed');
    }

    // Whether the browser takes WebAssembly's SIMD instructions: a module of
    // one function, (func (result v128) (i32x4.splat (i32.const 0))).
    function hasSimd() {
        const probe = new Uint8Array([
            0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // magic, version 1
            0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,        // type: () -> v128
            0x03, 0x02, 0x01, 0x00,                          // one function of that type
            0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x11, 0x0b,  // i32.const 0, i32x4.splat, end
        ]);
        try {
            return WebAssembly.validate(probe);
        } catch (error) {
            return false;
        }
    }

    // Fetches and compiles flarebox.wasm, so that a file that is missing, not
    // WebAssembly, or damaged is named for what it is. Compiled from its
    // bytes, it needs no particular content type from the server.
    async function instantiate(imports) {
        const name = 'flarebox.wasm';
        let response = null;
        try {
            response = await fetch(name, { credentials: 'same-origin' });
        } catch (error) {
            throw new Error(name + ' could not be loaded: the connection to the server failed.');
        }
        if (!response.ok) {
            throw new Error(name + ' could not be loaded: the server answered ' + response.status +
                            (response.statusText ? ' ' + response.statusText : '') + '.');
        }
        const bytes = new Uint8Array(await response.arrayBuffer());
        const magic = [0x00, 0x61, 0x73, 0x6d];
        if (bytes.length < 8 || magic.some((byte, i) => bytes[i] !== byte)) {
            throw new Error(name + ' is not WebAssembly: the server sent something else in its place (' +
                            bytes.length + ' bytes). Build the page again, or check what the server serves.');
        }
        let module = null;
        try {
            module = await WebAssembly.compile(bytes);
        } catch (error) {
            // The page's program uses WebAssembly's SIMD instructions (unless
            // built without them), which a browser may lack though it runs
            // WebAssembly: it then refuses the program as it refuses a
            // damaged file, and the probe tells the two apart.
            if (!hasSimd()) {
                throw new Error('this browser runs WebAssembly without its SIMD instructions (128-bit vectors), ' +
                                'which flarebox is compiled with. Try a current browser: Chrome or Edge 91, ' +
                                'Firefox 89, Safari 16.4 or later.');
            }
            throw new Error(name + ' is damaged (' + bytes.length + ' bytes, cut short or changed): the browser ' +
                            'cannot compile it. Build the page again.');
        }
        try {
            return { instance: await WebAssembly.instantiate(module, imports), module };
        } catch (error) {
            throw new Error(name + ' does not fit flarebox.js: the two come from different builds. ' +
                            'Build the page again.');
        }
    }

    // A lost context: the frames go on unseen until the browser restores it
    // (the default is prevented so that it may), or the page offers a
    // reload when it does not come back.
    function watchContext(canvas) {
        let waiting = null;
        const giveUp = (text) => {
            clearTimeout(waiting);
            setState('failed');
            say(text + ' Reload the page to start flarebox again.', true);
        };
        canvas.addEventListener('webglcontextlost', (event) => {
            event.preventDefault();
            if (page.state !== 'running' && page.state !== 'loading') {
                return;
            }
            page.contextLost = true;
            page.contextLosses += 1;
            say('flarebox has lost its WebGL context, in which it shows its surface (the browser may take it ' +
                'back when the graphics driver resets or too many pages use it): flarebox runs on unseen and ' +
                'waits for the browser to restore it.', false);
            waiting = setTimeout(() => giveUp('The WebGL context was lost and the browser has not given it back.'),
                                 page.restoreWait);
        });
        canvas.addEventListener('webglcontextrestored', () => {
            clearTimeout(waiting);
            if (!page.contextLost || (page.state !== 'running' && page.state !== 'loading')) {
                return;
            }
            let restored = 0;
            try {
                restored = page.module._fw_web_context_restored();
            } catch (error) {
                restored = 0;  // the program is not ready to take it
            }
            if (restored !== 1) {
                giveUp('The browser gave the WebGL context back, but flarebox could not show its surface in it.');
                return;
            }
            page.contextLost = false;
            unsay();
        });
    }

    async function start() {
        const canvas = element.canvas;

        // A browser fetches nothing for a page opened from a file, so the
        // program would never come.
        if (window.location.protocol === 'file:') {
            failWithoutCanvas('flarebox cannot start from a file: the browser does not load its program ' +
                              '(flarebox.wasm) into a page opened from file://. The page must be served over ' +
                              'HTTP: run scripts/run-web in the source tree and open http://127.0.0.1:8080/, ' +
                              'or serve this folder with any static web server.');
            return;
        }
        if (typeof WebAssembly !== 'object') {
            failWithoutCanvas('flarebox cannot start: this browser cannot run WebAssembly, in which flarebox ' +
                              'is written. Try a current browser.');
            return;
        }

        // The drawing buffer is kept between frames, so that what the canvas
        // shows can be read back at any time.
        const gl = canvas.getContext('webgl2', {
            alpha: false, antialias: false, depth: false, stencil: false, preserveDrawingBuffer: true,
        });
        if (!gl) {
            failWithoutCanvas('flarebox cannot start: this browser offers no WebGL 2, which it needs to show its ' +
                              'surface. Try a current browser, or switch on hardware acceleration or WebGL in ' +
                              'its settings.');
            return;
        }

        // Emscripten's GLFW keeps Tab from moving the focus (it takes Tab for
        // text input, which flarebox has none of): Tab goes past it, so that
        // the keyboard reaches the canvas and leaves it again.
        window.addEventListener('keydown', (event) => {
            if (event.key === 'Tab') {
                event.stopImmediatePropagation();
            }
        }, true);

        // An error that escapes the program outside a frame (in an input
        // handler, say) is shown as the frames' own errors are.
        window.addEventListener('error', (event) => {
            if (page.state === 'running' || page.state === 'loading') {
                show('flarebox stopped on an error: ' + event.message, 'failed');
            }
        });

        // The program always records its session (to /session.txt); ?record
        // in the address is still taken and changes nothing.
        const programArguments = [];
        const files = [];
        try {
            for (const hook of page.startHooks) {
                const added = await hook();
                if (added) {
                    programArguments.push(...(added.arguments || []));
                    files.push(...(added.files || []));
                }
            }
        } catch (error) {
            cannotStart('its page did not get ready: ' + (error && error.message ? error.message : error));
            return;
        }
        if (page.state !== 'loading') {
            return;  // a hook has shown why not
        }

        const Module = {
            canvas: canvas,
            preinitializedWebGLContext: gl,
            arguments: programArguments,
            preRun: [() => {
                for (const [file, content] of files) {
                    const folder = file.slice(0, file.lastIndexOf('/'));
                    if (folder) {
                        Module.FS.mkdirTree(folder);
                    }
                    Module.FS.writeFile(file, content);
                }
            }],
            // Receiving the instance runs the program's main; what escapes
            // it unsaid (an abort is said by onAbort) is said here.
            instantiateWasm(imports, receive) {
                instantiate(imports).then(({ instance, module }) => receive(instance, module)).catch((error) => {
                    if (page.state === 'loading') {
                        cannotStart(error && error.message ? error.message : String(error));
                    }
                });
                return {};
            },
            onEffectNames(names) {
                page.effects = names;
                element.effects.textContent = '';
                for (const name of names) {
                    const item = document.createElement('li');
                    item.textContent = name;
                    element.effects.appendChild(item);
                }
            },
            postMainLoop() {
                page.frames += 1;
                if (page.frames === 1 && page.state === 'loading') {
                    setState('running');
                    element.loading.hidden = true;
                    for (const hook of page.runningHooks) {
                        try {
                            hook(page);
                        } catch (error) {
                            console.error(error);
                        }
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
        window.Module = Module;
        page.module = Module;
        watchContext(canvas);

        const script = document.createElement('script');
        script.src = 'flarebox.js';
        script.onerror = () => cannotStart('flarebox.js could not be loaded.');
        document.body.appendChild(script);
    }

    element.reload.addEventListener('click', () => window.location.reload());
    document.getElementById('notice-dismiss').addEventListener('click', () => {
        element.notice.hidden = true;
    });
    setState('loading');
    document.addEventListener('DOMContentLoaded', start);
})();
