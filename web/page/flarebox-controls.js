// The page's controls of flarebox: pointer input on the canvas (mouse, pen
// and touch alike, through pointer events), the buttons and the effect list
// for what the keys do, the keys the page keeps from the browser, and the
// canvas's size, which follows the window.
//
// The size: the canvas is shown at the largest whole multiple k of 256
// device pixels (CSS pixels times devicePixelRatio) that fits the room the
// layout gives it, never larger than the window; below 256 device pixels it
// shrinks to fit. The drawing buffer is 256 times the largest power of two
// not above k (fw_web_fit), enlarged by the browser with `image-rendering:
// pixelated`, so that a surface pixel is always k whole device pixels. The
// stylesheet sizes the canvas from the custom property --flarebox-canvas
// (Emscripten's GLFW rewrites the canvas's own style).
//
// With "move instances" on (the desktop's --move-instances), a touch or a
// pen has no right button: the contact that spawns an instance drags it
// until it is lifted. The mouse drags the last instance with its right
// button, as on the desktop; S or the Stop button stops it.
//
// It sets window.flarebox.selected (the menu's entry, read every frame) and
// window.flarebox.canvasSize ({ device, css, scale, layout }).
'use strict';

(function () {
    const page = window.flarebox;
    const canvas = document.getElementById('canvas');
    const stage = document.getElementById('stage');
    const main = document.querySelector('main');
    const list = document.getElementById('effects');
    const selectedName = document.getElementById('selected-name');
    const moveSwitch = document.getElementById('move-instances');
    const stopButton = document.getElementById('stop');
    const frameButton = document.getElementById('frame-mode');
    const fullscreenButton = document.getElementById('fullscreen');

    const SURFACE = 256;
    // GLFW's key codes of the keys the buttons stand for.
    const KEY = { S: 83, RIGHT: 262, LEFT: 263, F5: 294, F9: 298 };

    // The program's entry points once its frames run, or null.
    function program() {
        const module = page.module || window.Module;
        return page.state === 'running' && module && module._fw_web_pointer ? module : null;
    }

    // The keys flarebox uses that the browser would act on: F5 would reload
    // the page, F9 is kept too, the arrows would scroll it. flarebox does not
    // use the up and down arrows, which are left to the page.
    const taken = new Set(['F5', 'F9', 'ArrowLeft', 'ArrowRight']);
    window.addEventListener('keydown', (event) => {
        if (taken.has(event.key)) {
            event.preventDefault();
        }
    }, true);

    // ---- the canvas's size ----

    const MARGIN = 8;  // CSS pixels kept free below the canvas
    const GAP = 16;    // between the canvas and the panel beside it

    // The shown size in device pixels for a square room of `room` CSS
    // pixels: a whole multiple of 256, or the room itself below 256.
    function deviceSize(room, ratio) {
        const device = Math.floor(Math.max(room, 1) * ratio + 1e-6);
        return device >= SURFACE ? SURFACE * Math.floor(device / SURFACE) : Math.max(device, 16);
    }

    function fit() {
        const ratio = window.devicePixelRatio || 1;
        // Emscripten's GLFW may have set the canvas's own size.
        canvas.style.removeProperty('width');
        canvas.style.removeProperty('height');
        let device;
        let layout;
        if (document.fullscreenElement === stage) {
            device = deviceSize(Math.min(stage.clientWidth, stage.clientHeight), ratio);
            layout = 'fullscreen';
        } else {
            const root = document.documentElement;
            const body = getComputedStyle(document.body);
            const width = root.clientWidth - parseFloat(body.paddingLeft) - parseFloat(body.paddingRight);
            const height = root.clientHeight;
            // Under the header; when that leaves less than half the window,
            // the window's height, and the header scrolls away.
            const top = main.getBoundingClientRect().top + window.scrollY;
            let roomHeight = height - top - MARGIN;
            if (roomHeight < height / 2) {
                roomHeight = height - 2 * MARGIN;
            }
            // Beside the panel when that costs the canvas nothing, else above it.
            const rootStyle = getComputedStyle(root);
            const panel = parseFloat(rootStyle.getPropertyValue('--panel-width')) * parseFloat(rootStyle.fontSize);
            const beside = deviceSize(Math.min(width - panel - GAP, roomHeight), ratio);
            const above = deviceSize(Math.min(width, roomHeight), ratio);
            layout = beside >= above ? 'beside' : 'below';
            device = layout === 'beside' ? beside : above;
        }
        // In 1/64 CSS pixels, the unit of the browser's layout, rounded up,
        // so that it lands on the whole device pixels.
        const css = Math.ceil(device / ratio * 64) / 64;
        document.documentElement.style.setProperty('--flarebox-canvas', css + 'px');
        main.dataset.layout = layout;
        page.canvasSize = { device, css, scale: device / SURFACE, layout };
        const module = program();
        if (module) {
            module._fw_web_fit(device, device);
        }
    }

    window.addEventListener('resize', fit);
    window.addEventListener('orientationchange', fit);
    window.addEventListener('load', fit);
    document.addEventListener('fullscreenchange', () => {
        fullscreenButton.textContent = document.fullscreenElement === stage ? 'Exit fullscreen' : 'Fullscreen';
        fit();
    });
    // The header's height moves the room under it (its text wraps anew, the
    // fonts arrive).
    if (window.ResizeObserver) {
        new ResizeObserver(fit).observe(document.querySelector('header'));
    }
    fit();

    // ---- pointer input ----

    // GLFW's buttons for the bits of PointerEvent.buttons: left, right, middle.
    const BUTTONS = [[1, 0], [2, 1], [4, 2]];
    // The pointer that pressed on the canvas, while it is down: its id, the
    // buttons held, and whether its contact drags the instance it spawned
    // (the program then holds the right button for it).
    let down = null;

    function bufferPoint(event) {
        const rect = canvas.getBoundingClientRect();
        return [(event.clientX - rect.left) * canvas.width / rect.width,
            (event.clientY - rect.top) * canvas.height / rect.height];
    }

    // Hands the buttons that changed to the program: presses and releases,
    // each where it happened, or a move.
    function update(event, buttons) {
        const module = program();
        const point = bufferPoint(event);
        const send = (kind, button) => module._fw_web_pointer(kind, button, point[0], point[1]);
        const before = down ? down.buttons : 0;
        if (down) {
            down.buttons = buttons;
        }
        if (!module) {
            return;
        }
        if (before === buttons) {
            send(0, 0);
            return;
        }
        for (const [bit, button] of BUTTONS) {
            if ((before & bit) === (buttons & bit)) {
                continue;
            }
            const press = (buttons & bit) !== 0;
            if (button === 0 && press && event.pointerType !== 'mouse' && moveSwitch.checked) {
                // A contact spawns on its press and then holds the right
                // button: it drags what it spawned until it is lifted.
                send(1, 0);
                send(2, 0);
                send(1, 1);
                down.drags = true;
            } else if (button === 0 && !press && down.drags) {
                send(2, 1);
                down.drags = false;
            } else {
                send(press ? 1 : 2, button);
            }
        }
    }

    // Lets go of all the pointer holds, where it was last.
    function release(event) {
        if (down && event.pointerId === down.id) {
            update(event, 0);
            down = null;
        }
    }

    canvas.addEventListener('pointerdown', (event) => {
        if (down && event.pointerId !== down.id) {
            return;  // a second finger
        }
        if (event.pointerType === 'mouse') {
            canvas.focus({ preventScroll: true });
        }
        if (!down) {
            down = { id: event.pointerId, buttons: 0, drags: false };
            canvas.setPointerCapture(event.pointerId);
        }
        update(event, event.buttons);
    });
    canvas.addEventListener('pointermove', (event) => {
        if (down && event.pointerId === down.id) {
            update(event, event.buttons);
        } else if (!down && event.pointerType !== 'touch') {
            update(event, 0);  // a mouse or a pen over the canvas
        }
    });
    canvas.addEventListener('pointerup', (event) => {
        if (down && event.pointerId === down.id) {
            update(event, event.buttons);
            if (event.buttons === 0) {
                down = null;
            }
        }
    });
    canvas.addEventListener('pointercancel', release);
    canvas.addEventListener('lostpointercapture', release);

    // ---- the buttons ----

    function key(code) {
        const module = program();
        if (module) {
            module._fw_web_key(code);
            showState(module);
        }
    }

    document.getElementById('previous').addEventListener('click', () => key(KEY.LEFT));
    document.getElementById('next').addEventListener('click', () => key(KEY.RIGHT));
    document.getElementById('reset').addEventListener('click', () => key(KEY.F5));
    frameButton.addEventListener('click', () => key(KEY.F9));
    stopButton.addEventListener('click', () => key(KEY.S));

    function setMoves() {
        const module = program();
        stopButton.disabled = !moveSwitch.checked;
        if (!module) {
            return;
        }
        // A touch that drags lets go first, as the desktop's right button
        // would.
        if (down && down.drags) {
            module._fw_web_pointer(2, 1, NaN, NaN);
            down.drags = false;
        }
        module._flarebox_move_instances(moveSwitch.checked ? 1 : 0);
    }
    moveSwitch.addEventListener('change', setMoves);

    // Fullscreen shows the stage alone, with a button of its own to leave,
    // for a touch screen that has no key for it.
    if (document.fullscreenEnabled && stage.requestFullscreen) {
        const switchFullscreen = () => {
            const done = document.fullscreenElement === stage ? document.exitFullscreen()
                : stage.requestFullscreen({ navigationUI: 'hide' });
            done.catch((error) => {
                if (page.notice) {
                    page.notice('The browser did not switch to fullscreen or back: ' + error.message);
                }
            });
        };
        fullscreenButton.addEventListener('click', switchFullscreen);
        document.getElementById('exit-fullscreen').addEventListener('click', switchFullscreen);
    } else {
        fullscreenButton.hidden = true;
    }

    // ---- the effect list and what the program shows ----

    let items = [];
    let shownSelection = -1;
    let shownVsync = -1;

    // Each entry of the list becomes a button that selects it; its text
    // stays the effect's name.
    function makeList(module) {
        items = Array.from(list.querySelectorAll('li'));
        items.forEach((item, index) => {
            const button = document.createElement('button');
            button.type = 'button';
            button.textContent = item.textContent;
            button.addEventListener('click', () => {
                module._flarebox_select(index);
                showState(module);
            });
            item.textContent = '';
            item.appendChild(button);
        });
        list.dataset.controls = 'on';
    }

    function showState(module) {
        const selected = module._flarebox_selected();
        page.selected = selected;
        if (selected !== shownSelection && items[selected]) {
            for (const [index, item] of items.entries()) {
                const button = item.firstChild;
                if (index === selected) {
                    button.setAttribute('aria-current', 'true');
                } else {
                    button.removeAttribute('aria-current');
                }
            }
            selectedName.textContent = (selected + 1) + '/' + items.length + ' ' + items[selected].textContent;
            shownSelection = selected;
        }
        const vsync = module._flarebox_vsync();
        if (vsync !== shownVsync) {
            frameButton.setAttribute('aria-pressed', vsync ? 'false' : 'true');
            frameButton.title = vsync ? 'Frames follow the browser\'s animation frames (F9)'
                : 'Frames run as fast as the browser\'s timers allow (F9)';
            shownVsync = vsync;
        }
    }

    // Once the program runs, every animation frame: the size it draws at,
    // the list, and the selection and frame mode as the keys may have
    // changed them.
    let started = false;
    function watch() {
        if (page.state === 'ended' || page.state === 'failed') {
            return;
        }
        const module = program();
        if (module) {
            if (!started) {
                started = true;
                fit();
                setMoves();
            }
            if (list.dataset.controls !== 'on' && page.effects.length > 0 &&
                list.querySelectorAll('li').length === page.effects.length) {
                makeList(module);
            }
            showState(module);
        }
        window.requestAnimationFrame(watch);
    }
    window.requestAnimationFrame(watch);
})();
