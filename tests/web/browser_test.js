// The browser test of flarebox's web page: serves the built page on
// 127.0.0.1, opens it in Debian's chromium (headless, software WebGL through
// SwiftShader) over the DevTools protocol, plays a session with real mouse
// and key events and reads the canvas back. The session the page recorded is
// replayed by the desktop library (web_reference), and the two pictures are
// compared pixel by pixel.
//
//   node browser_test.js --site DIR --reference PROGRAM --chromium PROGRAM
//                        [--measure | --frames | --link-length | --screenshot FILE]
//   node browser_test.js --launch --chromium PROGRAM
//
// Without a mode it runs the checks and ends with status 0 when all pass.
// --measure prints, for each effect, the share of pixels that differ between
// the page and the desktop library after 5 s of the effect; --frames prints
// the page's frame time and the frames' own work on the benchmark scene;
// --screenshot writes a PNG of the page after a few clicks (the README's
// picture); --link-length prints the length of the share link after a
// minute of play, with the browser's animation frames and with F9's. None
// checks.
// --launch only starts chromium as the test does and closes it: it says
// whether chromium runs without its sandbox, and why (sandbox_test.sh).
'use strict';

const { spawnSync } = require('node:child_process');
const zlib = require('node:zlib');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const SIZE = 256;
// The effects compiled into the page after the catalogue's (web/showcase.h).
const SHOWCASE = ['fountain', 'explosion', 'comet', 'wisp'];

function parseArguments(argv) {
    const options = { mode: 'test' };
    for (let i = 0; i < argv.length; ++i) {
        const arg = argv[i];
        if (arg === '--site' || arg === '--reference' || arg === '--chromium') {
            options[arg.slice(2)] = argv[++i];
        } else if (arg === '--measure' || arg === '--frames' || arg === '--launch' || arg === '--link-length') {
            options.mode = arg.slice(2);
        } else if (arg === '--screenshot') {
            options.mode = 'screenshot';
            options.screenshot = argv[++i];
        } else {
            throw new Error('unknown argument ' + arg);
        }
    }
    for (const needed of options.mode === 'launch' ? ['chromium'] : ['site', 'reference', 'chromium']) {
        if (!options[needed]) {
            throw new Error('--' + needed + ' is needed');
        }
    }
    return options;
}

// A static server of the page's folder, as any host would serve it.
function serve(folder) {
    const types = {
        '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
    };
    const server = http.createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        const file = path.join(folder, name === '/' ? 'index.html' : name);
        if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            server.missing.push(name);
            response.writeHead(404);
            response.end();
            return;
        }
        response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
        response.end(fs.readFileSync(file));
    });
    // The paths asked for that are not there, for the checks of a normal load.
    server.missing = [];
    return new Promise((resolve) => {
        server.listen(0, '127.0.0.1', () => resolve(server));
    });
}

// Whether chromium runs without its sandbox: as root (it refuses to run
// with one), or where it has none to use. Its sandbox needs user
// namespaces or the setuid helper of the package chromium-sandbox; where user
// namespaces are blocked (a container, a chroot) and the helper is not
// installed, chromium fails to start, saying "No usable sandbox!". So the
// first launch tries it with its sandbox, and only that failure turns the
// sandbox off, for every launch after it too. Returns the reason to run
// without it, or null to try with it; `failure` is the message of a launch
// that failed with the sandbox.
function sandboxOff(uid, failure) {
    if (uid === 0) {
        return 'as root it starts only without one';
    }
    if (failure && failure.includes('No usable sandbox!')) {
        return 'it has none that works here (user namespaces are blocked, and the setuid helper of ' +
            'chromium-sandbox is not installed)';
    }
    return null;
}

let withoutSandbox = null;  // the reason once chromium runs without its sandbox

async function launch(chromium, extra = []) {
    const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--window-size=1400,1150', ...extra];
    const start = (sandbox) => puppeteer.launch({
        executablePath: chromium, headless: true, args: sandbox ? args : [...args, '--no-sandbox'],
        protocolTimeout: 120000,
    });
    const turnOff = (reason) => {
        withoutSandbox = reason;
        console.log('browser test: chromium runs without its sandbox: ' + reason);
    };
    if (withoutSandbox === null) {
        const uid = process.getuid ? process.getuid() : -1;
        const reason = sandboxOff(uid, null);
        if (reason === null) {
            try {
                return await start(true);
            } catch (error) {
                const failed = sandboxOff(uid, String(error.message));
                if (failed === null) {
                    throw error;
                }
                turnOff(failed);
            }
        } else {
            turnOff(reason);
        }
    }
    return start(withoutSandbox === null);
}

async function openPage(browser, address) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1150, deviceScaleFactor: 1 });
    const messages = [];
    page.on('console', (message) => messages.push(message.text()));
    page.on('pageerror', (error) => messages.push(String(error)));
    await page.goto(address, { waitUntil: 'load' });
    page.consoleMessages = messages;
    return page;
}

async function waitForFrames(page, count, timeout = 60000) {
    await page.waitForFunction(
        (wanted) => window.flarebox.state === 'failed' || window.flarebox.frames >= wanted,
        { timeout, polling: 50 }, count);
    const state = await page.evaluate(() => window.flarebox.state);
    if (state === 'failed') {
        throw new Error('the page failed: ' + (await page.evaluate(() => window.flarebox.message)));
    }
}

// Waits until `ms` of the page's time and at least `frames` frames have
// passed.
async function waitForTime(page, ms, frames) {
    const since = await page.evaluate(() => ({ time: performance.now(), frames: window.flarebox.frames }));
    await page.waitForFunction(
        (start, wait, count) => window.flarebox.state !== 'running' ||
            (performance.now() - start.time >= wait && window.flarebox.frames - start.frames >= count),
        { timeout: 60000 + ms, polling: 20 }, since, ms, frames);
}

// The canvas's place on the page and its scale to the surface.
async function canvasGeometry(page) {
    const box = await page.evaluate(() => {
        const rect = document.getElementById('canvas').getBoundingClientRect();
        const canvas = document.getElementById('canvas');
        return { left: rect.left, top: rect.top, width: canvas.width, height: canvas.height, css: rect.width };
    });
    box.scale = box.width / SIZE;
    return box;
}

// A click at the centre of surface pixel (x, y), row 0 at the bottom.
async function clickPixel(page, geometry, x, y) {
    const s = geometry.scale;
    await page.mouse.click(geometry.left + x * s + s / 2, geometry.top + (SIZE - 1 - y) * s + s / 2);
}

// The session so far and the canvas as it shows now, read in one turn of the
// page's event loop, so that no frame runs between them: the canvas is the
// frame after the session's last update. The canvas pixels are read from its
// preserved drawing buffer and brought back to surface pixels; a block of
// scale x scale canvas pixels that is not all one colour is counted.
async function readBack(page) {
    const result = await page.evaluate((size) => {
        Module._flarebox_flush_session();
        const session = FS.readFile('/session.txt', { encoding: 'utf8' });
        const gl = Module.preinitializedWebGLContext;
        const width = gl.drawingBufferWidth;
        const scale = width / size;
        const pixels = new Uint8Array(width * width * 4);
        gl.readPixels(0, 0, width, width, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        const surface = new Uint8Array(size * size * 3);
        let uneven = 0;
        for (let y = 0; y < size; ++y) {
            for (let x = 0; x < size; ++x) {
                const first = ((y * scale) * width + x * scale) * 4;
                for (let c = 0; c < 3; ++c) {
                    surface[(y * size + x) * 3 + c] = pixels[first + c];
                }
                for (let dy = 0; dy < scale; ++dy) {
                    for (let dx = 0; dx < scale; ++dx) {
                        const at = (((y * scale) + dy) * width + x * scale + dx) * 4;
                        if (pixels[at] !== pixels[first] || pixels[at + 1] !== pixels[first + 1] ||
                            pixels[at + 2] !== pixels[first + 2]) {
                            ++uneven;
                        }
                    }
                }
            }
        }
        let text = '';
        for (let i = 0; i < surface.length; i += 0x8000) {
            text += String.fromCharCode.apply(null, surface.subarray(i, i + 0x8000));
        }
        return { session, uneven, pixels: btoa(text) };
    }, SIZE);
    return { session: result.session, uneven: result.uneven, pixels: Buffer.from(result.pixels, 'base64') };
}

// What the desktop library and surface draw for the session, as RGB.
function reference(program, session, extra) {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'flarebox-web-')), 'session.txt');
    fs.writeFileSync(file, session);
    const run = spawnSync(program, [file, ...extra], { maxBuffer: 16 << 20 });
    fs.rmSync(path.dirname(file), { recursive: true });
    if (run.status !== 0) {
        throw new Error('web_reference failed: ' + run.stderr.toString());
    }
    const rgb = Buffer.alloc(SIZE * SIZE * 3);
    for (let i = 0; i < SIZE * SIZE; ++i) {
        // Packed blue, green, red, alpha from the top byte down.
        rgb[i * 3] = run.stdout[i * 4 + 1];
        rgb[i * 3 + 1] = run.stdout[i * 4 + 2];
        rgb[i * 3 + 2] = run.stdout[i * 4 + 3];
    }
    return rgb;
}

// The pixels that differ, and the particle pixels (white) of either picture,
// within the rows from `bottom` up to but not including `top`.
function compare(page, desktop, bottom = 0, top = SIZE) {
    let differ = 0;
    let lit = 0;
    for (let y = bottom; y < top; ++y) {
        for (let x = 0; x < SIZE; ++x) {
            const i = (y * SIZE + x) * 3;
            const a = page[i] | (page[i + 1] << 8) | (page[i + 2] << 16);
            const b = desktop[i] | (desktop[i + 1] << 8) | (desktop[i + 2] << 16);
            if (a !== b) {
                ++differ;
            }
            if (a === 0xFFFFFF || b === 0xFFFFFF) {
                ++lit;
            }
        }
    }
    return { differ, lit, pixels: (top - bottom) * SIZE };
}

// The particle pixels in colour of a picture, outside the menu line's rows
// and the cursor marker: neither black nor white, and the number of their
// different colours.
function coloured(picture, marker) {
    let count = 0;
    const seen = new Set();
    for (let y = 0; y < SIZE; ++y) {
        for (let x = 0; x < SIZE; ++x) {
            const i = (y * SIZE + x) * 3;
            const colour = picture[i] | (picture[i + 1] << 8) | (picture[i + 2] << 16);
            if ((y >= 10 && y < 18) || (x === marker[0] && y === marker[1]) || colour === 0 || colour === 0xFFFFFF) {
                continue;
            }
            ++count;
            seen.add(colour);
        }
    }
    return { count, colours: seen.size };
}

function lastStep(session) {
    const updates = session.split('\n').filter((line) => line.startsWith('update '));
    return updates.length ? Number(updates[updates.length - 1].split(' ')[1]) : 0;
}

function spawns(session) {
    return session.split('\n').filter((line) => line.startsWith('spawn '));
}

function menuLine(index, names) {
    return 'F5: reset LMB: spawn <' + (index + 1) + '/' + names.length + '> ' + names[index];
}

// The overlay lines of the desktop's drawing: the frame rate of the last step
// when the step was the frame's own time (a frame over a quarter of a second
// is shortened, and its rate is not the step's).
function overlay(session, index, names, marker) {
    const extra = ['--menu', menuLine(index, names), '--marker', String(marker[0]), String(marker[1])];
    if (lastStep(session) < 0.25) {
        extra.push('--fps');
    }
    return extra;
}

const failures = [];
function check(condition, what) {
    console.log((condition ? 'ok: ' : 'FAILED: ') + what);
    if (!condition) {
        failures.push(what);
    }
}

async function press(page, key, times = 1) {
    for (let i = 0; i < times; ++i) {
        await page.keyboard.press(key);
    }
}

// The page against the desktop for the session played so far. Returns the
// comparison of the whole surface.
async function compareWithDesktop(page, options, index, names, marker) {
    const { session, uneven, pixels } = await readBack(page);
    const desktop = reference(options.reference, session, overlay(session, index, names, marker));
    return { session, uneven, pixels, desktop, whole: compare(pixels, desktop) };
}

// Every frame drawn so far reported its own work (update and present), and
// the page summed it in window.flarebox.work.
async function checkFrameWork(page) {
    const { frames, work } = await page.evaluate(() => ({ frames: window.flarebox.frames, work: window.flarebox.work }));
    check(work.frames === frames && work.ms > 0 && Number.isFinite(work.ms),
          'each of the ' + frames + ' frames reported its own work: ' + work.frames + ' frames, ' +
          work.ms.toFixed(1) + ' ms in all');
}

async function runTest(options, address, names, server) {
    const browser = await launch(options.chromium);
    try {
        const page = await openPage(browser, address + '?record');
        await waitForFrames(page, 1);
        check(true, 'the page drew its first frame');
        const geometry = await canvasGeometry(page);
        check(geometry.width === 1024 && geometry.height === 1024 && geometry.css === 1024,
              'the canvas fits the window at 1024 x 1024: ' + geometry.width + ' x ' + geometry.height);
        const listed = await page.evaluate(() =>
            Array.from(document.querySelectorAll('#effects li')).map((item) => item.textContent));
        check(JSON.stringify(listed) === JSON.stringify(names), 'the page lists the effects: ' + listed.join(', '));

        // Three clicks with the first effect, D, and one with the second.
        const clicks = [[64, 160], [128, 200], [192, 140]];
        for (const [x, y] of clicks) {
            await clickPixel(page, geometry, x, y);
        }
        await press(page, 'd');
        await clickPixel(page, geometry, 128, 60);
        await waitForTime(page, 2000, 30);

        const scene = await compareWithDesktop(page, options, 1, names, [128, 60]);
        const expected = [
            'spawn ' + names[0] + ' 64 160', 'spawn ' + names[0] + ' 128 200', 'spawn ' + names[0] + ' 192 140',
            'spawn ' + names[1] + ' 128 60'];
        check(JSON.stringify(spawns(scene.session)) === JSON.stringify(expected),
              'the clicks spawned at the clicked pixels: ' + spawns(scene.session).join('; '));
        check(scene.uneven === 0, 'every surface pixel is shown as one block of the canvas');
        // The menu line's rows, 10 to 17, on their own, then the whole surface.
        const menu = compare(scene.pixels, scene.desktop, 10, 18);
        check(menu.differ === 0, 'the menu line reads "' + menuLine(1, names) + '" as the surface font draws it (' +
              menu.differ + ' pixels differ)');
        check(scene.whole.lit > 40, 'the particles light ' + scene.whole.lit + ' pixels');
        check(scene.whole.differ === 0, 'the page shows the desktop\'s pixels for the same calls (' +
              scene.whole.differ + ' of ' + scene.whole.pixels + ' differ)');

        // An effect with polar values: sin and cos of Emscripten's C library
        // differ from glibc's in the last bit for a few angles, which moves a
        // particle by far less than a pixel; in the measurements no pixel
        // differed (docs/web.md), and a pixel crossed now and then is let
        // through.
        await press(page, 'F5');
        await press(page, 'd');
        for (let k = 0; k < 8; ++k) {
            await clickPixel(page, geometry, 32 + 24 * k, 64 + 16 * k);
        }
        await waitForTime(page, 400, 20);
        const polar = await compareWithDesktop(page, options, 2, names, [200, 176]);
        const share = polar.whole.differ / polar.whole.lit;
        check(spawns(polar.session).slice(-1)[0] === 'spawn ' + names[2] + ' 200 176' && polar.whole.lit > 100 &&
              share <= 0.02, names[2] + ' (polar): ' + polar.whole.differ + ' of ' + polar.whole.lit +
              ' particle pixels differ (' + (100 * share).toFixed(1) + ' %, at most 2 % allowed)');

        // A showcase effect compiled into the page, selected with the keys:
        // "fountain", in colour, with polar velocities as above.
        const fountain = names.indexOf(SHOWCASE[0]);
        await press(page, 'F5');
        await press(page, 'd', fountain - 2);
        for (const [x, y] of [[64, 60], [128, 40], [192, 60]]) {
            await clickPixel(page, geometry, x, y);
        }
        await waitForTime(page, 1500, 30);
        const shown = await compareWithDesktop(page, options, fountain, names, [192, 60]);
        const inColour = coloured(shown.pixels, [192, 60]);
        const fountainMenu = compare(shown.pixels, shown.desktop, 10, 18);
        const fountainShare = shown.whole.differ / Math.max(inColour.count, 1);
        check(spawns(shown.session).slice(-1)[0] === 'spawn fountain 192 60' && fountainMenu.differ === 0 &&
              inColour.count > 100 && inColour.colours >= 10 && fountainShare <= 0.02,
              'fountain (showcase): ' + inColour.count + ' pixels in ' + inColour.colours + ' colours, ' +
              shown.whole.differ + ' differ from the desktop\'s (at most 2 % allowed)');

        await checkFrameWork(page);

        // Escape ends the loop, and the page says so.
        await press(page, 'Escape');
        await page.waitForFunction(() => window.flarebox.state !== 'running', { timeout: 10000 });
        const ended = await page.evaluate(() => ({
            state: window.flarebox.state,
            shown: !document.getElementById('message').hidden,
            text: document.getElementById('message').textContent,
        }));
        check(ended.state === 'ended' && ended.shown && /ended/.test(ended.text), 'Escape ends flarebox: ' + ended.text);
        const errors = page.consoleMessages.filter((text) => /error|abort|exception/i.test(text));
        check(errors.length === 0, 'no error on the console' + (errors.length ? ': ' + errors.join(' | ') : ''));
    } finally {
        await browser.close();
    }

    // A smaller window: the canvas takes the next size down, and a click
    // still lands on the pixel under the cursor.
    const small = await launch(options.chromium);
    try {
        const page = await small.newPage();
        await page.setViewport({ width: 900, height: 700, deviceScaleFactor: 1 });
        await page.goto(address + '?record', { waitUntil: 'load' });
        await waitForFrames(page, 1);
        const geometry = await canvasGeometry(page);
        await clickPixel(page, geometry, 37, 201);
        await waitForTime(page, 100, 2);
        const { session } = await readBack(page);
        check(geometry.width === 512 && geometry.css === 512 &&
              JSON.stringify(spawns(session)) === JSON.stringify(['spawn ' + names[0] + ' 37 201']),
              'in a 900 x 700 window the canvas is ' + geometry.width + ' pixels and a click spawns at its pixel: ' +
              spawns(session).join('; '));
    } finally {
        await small.close();
    }

    // A browser without WebGL 2.
    const plain = await launch(options.chromium, ['--disable-webgl2']);
    try {
        const page = await openPage(plain, address);
        await page.waitForFunction(() => window.flarebox.state !== 'loading', { timeout: 30000 });
        const shown = await page.evaluate(() => ({
            state: window.flarebox.state,
            shown: !document.getElementById('message').hidden,
            text: document.getElementById('message').textContent,
            canvas: !document.getElementById('canvas').hidden,
        }));
        check(shown.state === 'failed' && shown.shown && !shown.canvas && /WebGL 2/.test(shown.text),
              'without WebGL 2 the page says so: ' + shown.text);
        await checkWithoutWebGL2(page);
    } finally {
        await plain.close();
    }

    const browser2 = await launch(options.chromium);
    try {
        await checkStartFailures(browser2, options, address);
        const page = await checkNormalLoad(browser2, address, server);
        await checkLostContext(page, options, names);
    } finally {
        await browser2.close();
    }

    // Touch, the controls and the canvas's size, in one browser.
    const sized = await launch(options.chromium);
    try {
        await checkTouch(sized, address, names, options);
        await checkControls(sized, address, names, options);
        await checkResize(sized, address, names);
    } finally {
        await sized.close();
    }
}

// What the page shows of its state: the state and message, and the box of
// each part on the screen (empty when the part takes no room), with the
// window's size.
async function shownParts(page) {
    return page.evaluate(() => {
        const box = (id) => {
            const part = document.getElementById(id);
            const rect = part ? part.getBoundingClientRect() : new DOMRect();
            return { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom,
                     shown: rect.width > 0 && rect.height > 0 };
        };
        return {
            state: window.flarebox.state, message: window.flarebox.message,
            text: document.getElementById('message').textContent,
            canvas: box('canvas'), loading: box('loading'), box: box('message-box'), reload: box('reload'),
            effects: document.querySelectorAll('#effects li').length,
            width: window.innerWidth, height: window.innerHeight,
        };
    });
}

// Whether the message is shown within the window, and over the canvas when
// there is one.
function messageSeen(shown) {
    const inWindow = shown.box.shown && shown.box.left >= 0 && shown.box.top >= 0 &&
        shown.box.right <= shown.width && shown.box.bottom <= shown.height;
    const over = !shown.canvas.shown || (shown.box.left >= shown.canvas.left && shown.box.right <= shown.canvas.right &&
                                         shown.box.top >= shown.canvas.top && shown.box.bottom <= shown.canvas.bottom);
    return inWindow && over;
}

// A page whose requests for `name` get `answer` (puppeteer's respond), the
// others as served.
async function openAnswering(browser, address, name, answer) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1150, deviceScaleFactor: 1 });
    await page.setRequestInterception(true);
    page.on('request', (request) => {
        if (new URL(request.url()).pathname === '/' + name) {
            request.respond(answer);
        } else {
            request.continue();
        }
    });
    const messages = [];
    page.on('console', (message) => messages.push(message.text()));
    await page.goto(address, { waitUntil: 'domcontentloaded' });
    page.consoleMessages = messages;
    return page;
}

// The page where it cannot start: opened from a file, without JavaScript, in
// a browser without WebAssembly SIMD, and with flarebox.wasm missing, not
// WebAssembly or cut short, or flarebox.js missing. Each gets
// its own message, shown where it is seen, and no loading indicator stays.
async function checkStartFailures(browser, options, address) {
    const wasm = fs.readFileSync(path.join(options.site, 'flarebox.wasm'));
    const cases = [
        ['a missing flarebox.wasm', 'flarebox.wasm', { status: 404, body: '' },
         /^flarebox cannot start: flarebox\.wasm could not be loaded: the server answered 404/],
        ['a flarebox.wasm that is not WebAssembly', 'flarebox.wasm',
         { status: 200, contentType: 'text/html', body: '<!DOCTYPE html><title>Moved</title><p>Moved.</p>' },
         /^flarebox cannot start: flarebox\.wasm is not WebAssembly/],
        ['a flarebox.wasm cut short', 'flarebox.wasm',
         { status: 200, contentType: 'application/wasm', body: wasm.subarray(0, wasm.length >> 1) },
         /^flarebox cannot start: flarebox\.wasm is damaged/],
        ['a missing flarebox.js', 'flarebox.js', { status: 404, body: '' },
         /^flarebox cannot start: flarebox\.js could not be loaded\.$/],
    ];
    for (const [what, name, answer, expected] of cases) {
        const page = await openAnswering(browser, address, name, answer);
        await page.waitForFunction(() => window.flarebox.state !== 'loading', { timeout: 30000 });
        const shown = await shownParts(page);
        const tool = page.consoleMessages.filter((text) => /Aborted|wasm streaming|prepare wasm/.test(text));
        check(shown.state === 'failed' && expected.test(shown.text) && messageSeen(shown) && !shown.loading.shown &&
              tool.length === 0, 'with ' + what + ' the page says so over the canvas: ' + shown.text +
              (tool.length ? ' (and the build tool\'s words: ' + tool.join(' | ') + ')' : ''));
        await page.close();
    }

    // A browser that runs WebAssembly without its SIMD instructions refuses
    // every module that uses them: flarebox.wasm (built with them) and the
    // page's probe. The page names what the browser lacks, not a damaged file.
    const scalar = await browser.newPage();
    await scalar.setViewport({ width: 1400, height: 1150, deviceScaleFactor: 1 });
    await scalar.evaluateOnNewDocument(() => {
        const refuse = () => new WebAssembly.CompileError('WebAssembly.compile(): invalid value type 0x7b');
        WebAssembly.validate = () => false;
        WebAssembly.compile = () => Promise.reject(refuse());
        WebAssembly.instantiate = (what, imports) => (what instanceof WebAssembly.Module ?
            Promise.reject(new WebAssembly.LinkError('refused')) : Promise.reject(refuse()));
    });
    await scalar.goto(address, { waitUntil: 'domcontentloaded' });
    await scalar.waitForFunction(() => window.flarebox.state !== 'loading', { timeout: 30000 });
    const withoutSimd = await shownParts(scalar);
    check(withoutSimd.state === 'failed' && messageSeen(withoutSimd) && !withoutSimd.loading.shown &&
          /^flarebox cannot start: this browser runs WebAssembly without its SIMD instructions/.test(withoutSimd.text) &&
          /Safari 16\.4/.test(withoutSimd.text),
          'in a browser without WebAssembly SIMD the page says so over the canvas: ' + withoutSimd.text);
    await scalar.close();

    // Without JavaScript, the page's own text says so in place of the canvas.
    const still = await browser.newPage();
    await still.setJavaScriptEnabled(false);
    await still.goto(address, { waitUntil: 'load' });
    const quiet = await still.evaluate(() => {
        const rect = (id) => document.getElementById(id).getBoundingClientRect();
        return { canvas: rect('canvas').height, loading: rect('loading').height, text: rect('noscript').height };
    });
    check(quiet.canvas === 0 && quiet.loading === 0 && quiet.text > 0,
          'without JavaScript the page says so, with no canvas and no loading indicator');
    await still.close();

    const page = await browser.newPage();
    await page.goto('file://' + path.join(options.site, 'index.html'), { waitUntil: 'load' });
    await page.waitForFunction(() => window.flarebox.state !== 'loading', { timeout: 30000 });
    const shown = await shownParts(page);
    check(shown.state === 'failed' && /must be served/.test(shown.text) && /scripts\/run-web/.test(shown.text) &&
          messageSeen(shown) && !shown.canvas.shown && !shown.loading.shown,
          'opened from file:// the page says how to serve it, with no canvas: ' + shown.text);
    await page.close();
}

// A normal load: the loading indicator over the canvas until the first frame
// (flarebox.wasm is held back to see it) and gone after it, no request
// answered with an error, the page's icon included, and no error or warning
// on the console; the
// keyboard's focus on the canvas shows as a ring around it that moves
// nothing. Returns the page, recording, for the checks after it.
async function checkNormalLoad(browser, address, server) {
    const page = await browser.newPage();
    const asked = server.missing.length;
    await page.setViewport({ width: 1400, height: 1150, deviceScaleFactor: 1 });
    const failed = [];
    page.on('response', (response) => {
        if (response.status() >= 400) {
            failed.push(response.status() + ' ' + response.url());
        }
    });
    const logged = [];
    page.on('console', (message) => {
        if (message.type() === 'error' || message.type() === 'warn') {
            logged.push(message.text());
        }
    });
    page.on('pageerror', (error) => logged.push(String(error)));
    await page.setRequestInterception(true);
    let release = null;
    const held = new Promise((resolve) => {
        page.on('request', (request) => {
            if (new URL(request.url()).pathname === '/flarebox.wasm' && release === null) {
                release = () => request.continue();
                resolve();
            } else {
                request.continue();
            }
        });
    });
    await page.goto(address + '?record', { waitUntil: 'domcontentloaded' });
    await held;
    const before = await shownParts(page);
    release();
    await waitForFrames(page, 1);
    const after = await shownParts(page);
    const centre = [(before.loading.left + before.loading.right) / 2, (before.loading.top + before.loading.bottom) / 2];
    check(before.state === 'loading' && before.loading.shown && after.state === 'running' && !after.loading.shown &&
          !after.box.shown && Math.abs(centre[0] - (before.canvas.left + before.canvas.right) / 2) < 1 &&
          Math.abs(centre[1] - (before.canvas.top + before.canvas.bottom) / 2) < 1,
          'the loading indicator shows over the canvas until the first frame, and goes with it');
    await waitForTime(page, 300, 5);
    failed.push(...server.missing.slice(asked).map((name) => '404 ' + name));
    // A headless browser asks for no icon: the page's own is fetched as a
    // browser would, in place of /favicon.ico, which the site has not.
    failed.push(...await page.evaluate(async () => {
        const icon = document.querySelector('link[rel~="icon"]');
        if (!icon) {
            return ['no icon: a browser asks for /favicon.ico'];
        }
        const response = await fetch(icon.href);
        return response.ok ? [] : [response.status + ' ' + icon.href];
    }));
    check(failed.length === 0, 'a normal load has no request answered with an error' +
          (failed.length ? ': ' + failed.join(', ') : ''));
    check(logged.length === 0, 'a normal load leaves the console free of errors and warnings' +
          (logged.length ? ': ' + logged.join(' | ') : ''));

    const focus = await page.evaluate(() => {
        const canvas = document.getElementById('canvas');
        const rect = canvas.getBoundingClientRect();
        const style = getComputedStyle(canvas);
        return { rect: [rect.left, rect.top, rect.width, rect.height], style: style.outlineStyle };
    });
    for (let i = 0; i < 20; ++i) {
        await press(page, 'Tab');
        if (await page.evaluate(() => document.activeElement === document.getElementById('canvas'))) {
            break;
        }
    }
    const ring = await page.evaluate(() => {
        const canvas = document.getElementById('canvas');
        const rect = canvas.getBoundingClientRect();
        const style = getComputedStyle(canvas);
        return {
            focused: document.activeElement === canvas && canvas.matches(':focus-visible'),
            rect: [rect.left, rect.top, rect.width, rect.height], style: style.outlineStyle,
            width: parseFloat(style.outlineWidth), offset: parseFloat(style.outlineOffset),
            label: canvas.getAttribute('aria-label') || '', fallback: canvas.textContent.trim(),
        };
    });
    check(focus.style === 'none' && ring.focused && ring.style !== 'none' && ring.width >= 2 && ring.offset >= 0 &&
          JSON.stringify(ring.rect) === JSON.stringify(focus.rect),
          'Tab brings the focus to the canvas, which shows it with a ' + ring.width + ' px ring outside its pixels ' +
          'that moves nothing');
    check(ring.label.length > 0 && ring.fallback.length > 0,
          'the canvas has a label and a text for a browser that shows none: ' + ring.label);

    // A notice stops nothing and goes with its button.
    await page.evaluate(() => window.flarebox.notice('A notice of the test.'));
    const noticed = await page.evaluate(() => {
        const rect = document.getElementById('notice').getBoundingClientRect();
        return { state: window.flarebox.state, top: rect.top, bottom: rect.bottom, height: rect.height,
                 text: document.getElementById('notice-text').textContent };
    });
    const frames = await page.evaluate(() => window.flarebox.frames);
    await page.click('#notice-dismiss');
    await waitForTime(page, 50, 3);
    const dismissed = await page.evaluate((count) => document.getElementById('notice').hidden &&
        window.flarebox.state === 'running' && window.flarebox.frames >= count + 3, frames);
    check(noticed.state === 'running' && noticed.height > 0 && noticed.top >= 0 && noticed.bottom <= 1150 &&
          noticed.text === 'A notice of the test.' && dismissed,
          'a notice shows over the canvas while flarebox runs on, and its button dismisses it');
    return page;
}

// A lost WebGL context, lost from the page: the page says so over the canvas
// and the frames go on (a click spawns meanwhile); restored, the message goes
// and the canvas shows the desktop's pixels again. Lost again and not
// restored, the page says so and offers a reload, which starts flarebox again;
// restored into a context that makes no texture, the page says so too.
async function checkLostContext(page, options, names) {
    const geometry = await canvasGeometry(page);
    await page.evaluate(() => {
        window.loseContext = Module.preinitializedWebGLContext.getExtension('WEBGL_lose_context');
        window.loseContext.loseContext();
    });
    await page.waitForFunction(() => window.flarebox.contextLost, { timeout: 10000 });
    const lost = await shownParts(page);
    for (const [x, y] of [[60, 100], [180, 120], [100, 150]]) {
        await clickPixel(page, geometry, x, y);
    }
    const frames = await page.evaluate(() => window.flarebox.frames);
    await waitForTime(page, 300, 10);
    const later = await page.evaluate(() => window.flarebox.frames);
    check(lost.state === 'running' && /WebGL context/.test(lost.text) && messageSeen(lost) && later >= frames + 10,
          'a lost context is said over the canvas, and the frames go on: ' + lost.text);

    await page.evaluate(() => window.loseContext.restoreContext());
    await page.waitForFunction(() => !window.flarebox.contextLost || window.flarebox.state !== 'running',
                               { timeout: 10000 });
    const restored = await shownParts(page);
    await waitForTime(page, 300, 10);
    const scene = await compareWithDesktop(page, options, 0, names, [100, 150]);
    check(restored.state === 'running' && !restored.box.shown && spawns(scene.session).slice(-1)[0] ===
          'spawn ' + names[0] + ' 100 150' && scene.whole.lit > 10 && scene.whole.differ === 0,
          'restored, the message goes and the canvas shows the desktop\'s pixels, with what was spawned while lost (' +
          scene.whole.differ + ' of ' + scene.whole.pixels + ' differ)');

    await page.evaluate(() => {
        window.flarebox.restoreWait = 100;
        window.loseContext.loseContext();
    });
    await page.waitForFunction(() => window.flarebox.state !== 'running', { timeout: 10000 });
    const gone = await shownParts(page);
    check(gone.state === 'failed' && /not given it back/.test(gone.text) && messageSeen(gone) && gone.reload.shown,
          'a context that does not come back is said, with a reload button: ' + gone.text);
    await Promise.all([page.waitForNavigation({ waitUntil: 'domcontentloaded' }), page.click('#reload')]);
    await waitForFrames(page, 1);
    check(await page.evaluate(() => window.flarebox.state === 'running' && window.flarebox.contextLosses === 0),
          'the reload button starts flarebox again');

    // Restored into a context that makes no texture, the program cannot
    // show its surface, and the page says so.
    await page.evaluate(() => {
        const gl = Module.preinitializedWebGLContext;
        const lose = gl.getExtension('WEBGL_lose_context');
        gl.createTexture = () => null;
        lose.loseContext();
        window.flarebox.restoreLater = () => lose.restoreContext();
    });
    await page.waitForFunction(() => window.flarebox.contextLost, { timeout: 10000 });
    await page.evaluate(() => window.flarebox.restoreLater());
    await page.waitForFunction(() => window.flarebox.state !== 'running', { timeout: 10000 });
    const broken = await shownParts(page);
    check(broken.state === 'failed' && /could not show its surface/.test(broken.text) && messageSeen(broken) &&
          broken.reload.shown, 'a restored context the program cannot use is said, with a reload button: ' +
          broken.text);
}

// Without WebGL 2 only the message is drawn: the canvas, the loading
// indicator and the effect list take no room.
async function checkWithoutWebGL2(page) {
    const shown = await shownParts(page);
    check(!shown.canvas.shown && !shown.loading.shown && shown.effects === 0 && messageSeen(shown),
          'without WebGL 2 the message is drawn alone, in the window, with no canvas box');
}

// ---- touch, the page's controls and the canvas's size ----

// Opens the page with `viewport` (width, height, deviceScaleFactor, and
// isMobile and hasTouch for a phone) and waits for its first frame.
async function openSized(browser, address, viewport) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    const messages = [];
    page.on('console', (message) => messages.push(message.text()));
    page.on('pageerror', (error) => messages.push(String(error)));
    await page.goto(address + '?record', { waitUntil: 'load' });
    page.consoleMessages = messages;
    await waitForFrames(page, 1);
    return page;
}

// The canvas as shown: its box in CSS pixels, its drawing buffer, the
// device pixel ratio, what the page chose (window.flarebox.canvasSize), and
// whether the page scrolls sideways.
async function shownCanvas(page) {
    return page.evaluate(() => {
        const canvas = document.getElementById('canvas');
        const rect = canvas.getBoundingClientRect();
        const root = document.documentElement;
        return {
            left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom, css: rect.width,
            buffer: canvas.width, ratio: window.devicePixelRatio, chosen: window.flarebox.canvasSize,
            sideways: root.scrollWidth > root.clientWidth, windowWidth: root.clientWidth,
            windowHeight: root.clientHeight,
            panelTop: document.querySelector('aside').getBoundingClientRect().top,
            panelLeft: document.querySelector('aside').getBoundingClientRect().left,
        };
    });
}

// The centre of surface pixel (x, y), row 0 at the bottom, in CSS pixels.
function pixelPoint(shown, x, y) {
    const s = shown.css / SIZE;
    return [shown.left + (x + 0.5) * s, shown.top + (SIZE - 1 - y + 0.5) * s];
}

// The calls of a session but its steps.
function calls(session) {
    return session.split('\n').filter((line) => /^(spawn|start|move|stop|reset) /.test(line + ' '));
}

function consoleClean(page, where) {
    const errors = page.consoleMessages.filter((text) => /error|abort|exception/i.test(text));
    check(errors.length === 0, 'no error on the console ' + where + (errors.length ? ': ' + errors.join(' | ') : ''));
}

// A phone: taps spawn once each, under the finger; the list and the buttons
// are below the canvas; with "move instances" a touch drags what it spawned
// and the Stop button stops it.
async function checkTouch(browser, address, names, options) {
    const page = await openSized(browser, address,
        { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    try {
        const shown = await shownCanvas(page);
        check(shown.buffer === 1024 && Math.abs(shown.css * 3 - 1024) < 0.1 && shown.chosen.layout === 'below' &&
              shown.panelTop >= shown.bottom && !shown.sideways,
              'on a 390 x 844 phone at 3 device pixels per CSS pixel the canvas is 1024 device pixels (' +
              (shown.css * 3).toFixed(2) + '), drawn at ' + shown.buffer + ', the controls below it, no sideways scroll');
        const taps = [[40, 200], [128, 128], [230, 20]];
        for (const [x, y] of taps) {
            await page.touchscreen.tap(...pixelPoint(shown, x, y));
        }
        await waitForTime(page, 500, 5);
        const tapped = await compareWithDesktop(page, options, 0, names, taps[2]);
        const expected = taps.map(([x, y]) => 'spawn ' + names[0] + ' ' + x + ' ' + y);
        check(JSON.stringify(calls(tapped.session)) === JSON.stringify(expected),
              'three taps spawn once each under the finger: ' + calls(tapped.session).join('; '));
        check(tapped.uneven === 0 && tapped.whole.differ === 0 && tapped.whole.lit > 10,
              'the phone\'s canvas shows the desktop\'s pixels, each one block of the canvas (' +
              tapped.whole.differ + ' of ' + tapped.whole.pixels + ' differ, ' + tapped.whole.lit + ' lit, ' +
              tapped.uneven + ' uneven)');

        // The list, tapped: the name is shown in readable type.
        await page.tap('#effects li:nth-child(2) button');
        await page.waitForFunction(() => window.flarebox.selected === 1, { timeout: 10000 });
        const label = await page.evaluate(() => {
            const element = document.getElementById('selected-name');
            return { text: element.textContent, size: parseFloat(getComputedStyle(element).fontSize) };
        });
        check(label.text === '2/' + names.length + ' ' + names[1] && label.size >= 16,
              'a tap on the list selects ' + names[1] + ', shown as "' + label.text + '" in ' + label.size + ' px type');

        // Move instances: the finger that spawns drags, lifted it lets go;
        // Stop stops the last.
        await page.tap('#move-instances');
        await page.waitForFunction(() => document.getElementById('move-instances').checked, { timeout: 10000 });
        const path = [[60, 180], [150, 100], [200, 60]];
        await page.touchscreen.touchStart(...pixelPoint(shown, ...path[0]));
        await waitForTime(page, 50, 2);
        for (const point of path.slice(1)) {
            await page.touchscreen.touchMove(...pixelPoint(shown, ...point));
            await waitForTime(page, 50, 2);
        }
        await page.touchscreen.touchEnd();
        await waitForTime(page, 50, 2);
        await page.tap('#stop');
        await page.touchscreen.tap(...pixelPoint(shown, 100, 140));
        await waitForTime(page, 50, 2);
        const { session } = await readBack(page);
        const moved = calls(session).slice(taps.length);
        check(JSON.stringify(moved) === JSON.stringify(['start fire 60 180', 'move 1 150 100', 'move 1 200 60',
                                                        'stop 1', 'start fire 100 140']),
              'with move instances a touch spawns and drags its instance, Stop stops it, a tap spawns one: ' +
              moved.join('; '));
        consoleClean(page, 'on the phone');
    } finally {
        await page.close();
    }
}

// The buttons and the list by real clicks, and the keyboard on them; the
// menu line on the surface follows. The page keeps only F5, F9 and the
// left and right arrows from the browser.
async function checkControls(browser, address, names, options) {
    const page = await openSized(browser, address, { width: 1400, height: 1150, deviceScaleFactor: 1 });
    try {
        const selected = () => page.evaluate(() => window.flarebox.selected);
        const current = () => page.evaluate(() => Array.from(document.querySelectorAll('#effects li'))
            .map((item, index) => (item.querySelector('[aria-current="true"]') ? index : -1))
            .filter((index) => index >= 0));
        const steps = [];
        await page.click('#effects li:nth-child(5) button');
        await page.waitForFunction(() => window.flarebox.selected === 4, { timeout: 10000 });
        steps.push([await selected(), await current()]);
        await page.click('#next');
        await page.click('#next');
        await page.waitForFunction(() => window.flarebox.selected === 6, { timeout: 10000 });
        steps.push([await selected(), await current()]);
        await page.click('#previous');
        await page.waitForFunction(() => window.flarebox.selected === 5, { timeout: 10000 });
        steps.push([await selected(), await current()]);
        // The keyboard on a button.
        await page.focus('#previous');
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => window.flarebox.selected === 4, { timeout: 10000 });
        steps.push([await selected(), await current()]);
        check(JSON.stringify(steps) === JSON.stringify([[4, [4]], [6, [6]], [5, [5]], [4, [4]]]),
              'the list, Next, Previous and Enter on Previous select 4, 6, 5, 4, each marked in the list: ' +
              JSON.stringify(steps));
        const listed = await page.evaluate(() =>
            Array.from(document.querySelectorAll('#effects li')).map((item) => item.textContent));
        check(JSON.stringify(listed) === JSON.stringify(names), 'the list keeps the effect names as its text');

        const shown = await shownCanvas(page);
        await page.mouse.click(...pixelPoint(shown, 100, 100));
        await page.click('#reset');
        await page.mouse.click(...pixelPoint(shown, 160, 120));
        const frameMode = () => page.evaluate(() => [Module._flarebox_vsync(),
            document.getElementById('frame-mode').getAttribute('aria-pressed')]);
        const modes = [await frameMode()];
        await page.click('#frame-mode');
        modes.push(await frameMode());
        await page.click('#frame-mode');
        modes.push(await frameMode());
        check(JSON.stringify(modes) === JSON.stringify([[1, 'false'], [0, 'true'], [1, 'false']]),
              'Frame mode switches the frames off the animation frames and back, and shows it: ' +
              JSON.stringify(modes));
        await waitForTime(page, 300, 5);
        const scene = await compareWithDesktop(page, options, 4, names, [160, 120]);
        const menu = compare(scene.pixels, scene.desktop, 10, 18);
        check(JSON.stringify(calls(scene.session)) === JSON.stringify(
            ['spawn ' + names[4] + ' 100 100', 'reset', 'spawn ' + names[4] + ' 160 120']) &&
              menu.differ === 0 && scene.whole.differ === 0,
              'Reset removes the effects as F5 does, and the menu line reads "' + menuLine(4, names) + '" (' +
              calls(scene.session).join('; ') + '; ' + scene.whole.differ + ' pixels differ)');

        // Move instances with the mouse: the right button drags the last
        // one; released outside the canvas, it lets go (pointer capture),
        // and the cursor back over the canvas drags nothing.
        await page.click('#move-instances');
        await page.mouse.click(...pixelPoint(shown, 40, 40));
        await page.mouse.move(...pixelPoint(shown, 40, 40));
        await page.mouse.down({ button: 'right' });
        await page.mouse.move(...pixelPoint(shown, 90, 60));
        await waitForTime(page, 30, 2);
        await page.mouse.move(shown.right + 40, shown.top + 40);
        await page.mouse.up({ button: 'right' });
        await page.mouse.move(...pixelPoint(shown, 200, 200));
        await waitForTime(page, 30, 2);
        await page.click('#stop');
        // The right button pressed outside the canvas, the left one holding
        // it, is not a press on the surface: it drags nothing.
        await page.mouse.move(...pixelPoint(shown, 50, 50));
        await page.mouse.down();
        await page.mouse.move(shown.right + 40, shown.top + 40);
        await page.mouse.down({ button: 'right' });
        await page.mouse.move(...pixelPoint(shown, 120, 120));
        await waitForTime(page, 30, 2);
        await page.mouse.up({ button: 'right' });
        await page.mouse.up();
        await page.click('#stop');
        await page.click('#move-instances');
        const dragged = calls((await readBack(page)).session).slice(3);
        check(JSON.stringify(dragged) === JSON.stringify(['start ' + names[4] + ' 40 40', 'move 1 90 60', 'stop 1',
                                                          'start ' + names[4] + ' 50 50', 'stop 2']),
              'the right button drags the last instance; let go outside the canvas, or pressed there, it drags ' +
              'nothing: ' + dragged.join('; '));

        const prevented = await page.evaluate(() => ['F5', 'F9', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']
            .map((key) => {
                const event = new KeyboardEvent('keydown', { key, cancelable: true, bubbles: true });
                document.getElementById('canvas').dispatchEvent(event);
                return key + (event.defaultPrevented ? ' taken' : ' left');
            }));
        check(prevented.join(', ') === 'F5 taken, F9 taken, ArrowLeft taken, ArrowRight taken, ArrowUp left, ' +
              'ArrowDown left', 'the page takes only the keys flarebox uses: ' + prevented.join(', '));
        consoleClean(page, 'with the controls');
    } finally {
        await page.close();
    }
}

// The pixels of a PNG that the browser wrote (8 bits a channel, RGB or
// RGBA, not interlaced), as { width, height, channels, data }.
function decodePng(buffer) {
    const zlib = require('node:zlib');
    let at = 8;
    let header = null;
    const parts = [];
    while (at < buffer.length) {
        const length = buffer.readUInt32BE(at);
        const type = buffer.toString('latin1', at + 4, at + 8);
        const body = buffer.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9],
                       interlace: body[12] };
        } else if (type === 'IDAT') {
            parts.push(body);
        }
        at += 12 + length;
    }
    if (!header || header.depth !== 8 || (header.colour !== 2 && header.colour !== 6) || header.interlace !== 0) {
        throw new Error('a PNG this test does not read');
    }
    const channels = header.colour === 6 ? 4 : 3;
    const row = header.width * channels;
    const raw = zlib.inflateSync(Buffer.concat(parts));
    const data = Buffer.alloc(row * header.height);
    for (let y = 0; y < header.height; ++y) {
        const filter = raw[y * (row + 1)];
        for (let x = 0; x < row; ++x) {
            const value = raw[y * (row + 1) + 1 + x];
            const a = x >= channels ? data[y * row + x - channels] : 0;
            const b = y > 0 ? data[(y - 1) * row + x] : 0;
            const c = x >= channels && y > 0 ? data[(y - 1) * row + x - channels] : 0;
            let predicted = 0;
            if (filter === 1) {
                predicted = a;
            } else if (filter === 2) {
                predicted = b;
            } else if (filter === 3) {
                predicted = (a + b) >> 1;
            } else if (filter === 4) {
                const p = a + b - c;
                const pa = Math.abs(p - a);
                const pb = Math.abs(p - b);
                const pc = Math.abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
            }
            data[y * row + x] = (value + predicted) & 0xFF;
        }
    }
    return { width: header.width, height: header.height, channels, data };
}

// What the screen shows of the canvas, k x k device pixels a surface pixel:
// the blocks that are not one colour, and the colours seen (so that a
// picture of one colour does not pass for crisp).
async function shownBlocks(page, shown, k) {
    const image = decodePng(await page.screenshot({
        clip: { x: shown.left, y: shown.top, width: shown.css, height: shown.css }, type: 'png',
    }));
    let uneven = 0;
    const colours = new Set();
    const colourAt = (x, y) => {
        const i = (y * image.width + x) * image.channels;
        return image.data[i] | (image.data[i + 1] << 8) | (image.data[i + 2] << 16);
    };
    for (let by = 0; by < SIZE; ++by) {
        for (let bx = 0; bx < SIZE; ++bx) {
            const first = colourAt(bx * k, by * k);
            colours.add(first);
            let same = true;
            for (let dy = 0; dy < k && same; ++dy) {
                for (let dx = 0; dx < k && same; ++dx) {
                    same = colourAt(bx * k + dx, by * k + dy) === first;
                }
            }
            uneven += same ? 0 : 1;
        }
    }
    return { size: image.width, uneven, colours: colours.size };
}

// The window resized from large to a phone's size and back, through a very
// low window: the canvas takes the largest whole multiple of 256 device
// pixels that fits (shrinks below 256), its drawing buffer the largest power
// of two not above it, never larger than the window, no sideways scroll,
// and a click lands on the pixel under it.
async function checkResize(browser, address, names) {
    // Started in a very low window, the canvas is no higher than the window.
    const low = await openSized(browser, address, { width: 1400, height: 150, deviceScaleFactor: 1 });
    const started = await shownCanvas(low);
    check(started.chosen.device === 103 && started.buffer === 256 && started.bottom <= started.windowHeight,
          'started in a 1400 x 150 window the canvas is ' + started.css + ' pixels, drawn at ' + started.buffer);
    await low.close();

    const page = await openSized(browser, address, { width: 1400, height: 1150, deviceScaleFactor: 1 });
    try {
        // width, height, device pixel ratio, the device pixels and the buffer
        // expected, and the pixel clicked.
        const sizes = [
            [1400, 1150, 1, 1024, 1024, [20, 30]],
            [900, 700, 1, 512, 512, [37, 201]],
            [390, 844, 3, 1024, 1024, [250, 5]],
            [320, 568, 2, 512, 512, [3, 252]],
            [844, 390, 3, 1024, 1024, [128, 77]],
            [1200, 1000, 1, 768, 512, [140, 12]],
            [2900, 2500, 1, 2304, 2048, [255, 0]],
            [1400, 150, 1, 103, 256, null],
            [1400, 1150, 1, 1024, 1024, [200, 180]],
        ];
        const expected = [];
        for (const [width, height, ratio, device, buffer, pixel] of sizes) {
            await page.setViewport({ width, height, deviceScaleFactor: ratio });
            await page.waitForFunction((want, wantBuffer) => window.flarebox.canvasSize.device === want &&
                document.getElementById('canvas').width === wantBuffer, { timeout: 10000 }, device, buffer)
                .catch(() => {});
            await waitForTime(page, 30, 2);
            const shown = await shownCanvas(page);
            const deviceShown = shown.css * shown.ratio;
            check(shown.chosen.device === device && shown.buffer === buffer && Math.abs(deviceShown - device) < 0.1 &&
                  shown.right <= shown.windowWidth && shown.bottom - shown.top <= shown.windowHeight && !shown.sideways,
                  'in a ' + width + ' x ' + height + ' window at ' + ratio + ' device pixels per CSS pixel the canvas ' +
                  'is ' + deviceShown.toFixed(2) + ' device pixels (' + shown.chosen.layout + '), drawn at ' +
                  shown.buffer + ', within the window, no sideways scroll');
            if (device === 768) {
                // Three device pixels a surface pixel from a drawing buffer of
                // two: on the screen each is one block of 3 x 3.
                const blocks = await shownBlocks(page, shown, 3);
                check(blocks.size === 768 && blocks.uneven === 0 && blocks.colours > 2,
                      'on the screen each surface pixel is 3 x 3 device pixels of one colour (' + blocks.uneven +
                      ' of 65536 are not, ' + blocks.colours + ' colours)');
            }
            if (pixel) {
                await page.mouse.click(...pixelPoint(shown, ...pixel));
                expected.push('spawn ' + names[0] + ' ' + pixel[0] + ' ' + pixel[1]);
            }
        }

        // Fullscreen, by its button: the stage fills the screen, and the
        // canvas takes the largest size that fits it.
        await page.setViewport({ width: 1100, height: 820, deviceScaleFactor: 1 });
        await page.waitForFunction(() => window.flarebox.canvasSize.device === 512, { timeout: 10000 });
        await page.click('#fullscreen');
        await page.waitForFunction(() => window.flarebox.canvasSize.layout === 'fullscreen' &&
            document.getElementById('canvas').width === 512, { timeout: 10000 }).catch(() => {});
        await waitForTime(page, 30, 2);
        const full = await shownCanvas(page);
        const screen = await page.evaluate(() => [document.fullscreenElement && document.fullscreenElement.id,
            document.getElementById('stage').clientWidth, document.getElementById('stage').clientHeight]);
        check(screen[0] === 'stage' && full.chosen.device === 768 && full.buffer === 512 && full.css === 768 &&
              full.top === (screen[2] - 768) / 2,
              'fullscreen: the stage fills the ' + screen[1] + ' x ' + screen[2] + ' screen and the canvas is ' +
              full.css + ' pixels, drawn at ' + full.buffer + ', in its middle');
        await page.mouse.click(...pixelPoint(full, 77, 99));
        expected.push('spawn ' + names[0] + ' 77 99');
        await page.click('#exit-fullscreen');
        await page.waitForFunction(() => !document.fullscreenElement && window.flarebox.canvasSize.device === 512,
            { timeout: 10000 }).catch(() => {});
        const back = await shownCanvas(page);
        check(back.chosen.layout === 'beside' && back.css === 512 && back.buffer === 512,
              'out of fullscreen the canvas is ' + back.css + ' pixels again');

        await waitForTime(page, 50, 2);
        const { session } = await readBack(page);
        check(JSON.stringify(calls(session)) === JSON.stringify(expected),
              'a click at each size spawns at the pixel under it: ' + calls(session).join('; '));
        consoleClean(page, 'while resizing');
    } finally {
        await page.close();
    }
}

// The lines of a session's calls, its steps included: its text without its
// comments and empty lines.
function sessionCalls(session) {
    return session.split('\n').filter((line) => line !== '' && !line.startsWith('#'));
}

// The session text a share link holds (the encoding of docs/web.md).
function linkSession(link) {
    const data = new URLSearchParams(new URL(link).hash.slice(1)).get('session');
    return zlib.inflateRawSync(Buffer.from(data, 'base64url')).toString('latin1');
}

// Presses Share and gives the link the page shows.
async function shareLink(page) {
    await page.evaluate(() => { document.getElementById('share-link').value = ''; });
    await page.click('#share');
    await page.waitForFunction(() => document.getElementById('share-link').value !== '', { timeout: 30000 });
    return page.evaluate(() => document.getElementById('share-link').value);
}

// The share link: a session played with clicks and keys is put into a link;
// a new page opened on it replays it, ignoring a click and keys during the
// replay, and then plays on, recording on top, with the desktop's pixels
// for the whole session and the shared selection and cursor; shared again,
// the link holds both. Damaged and oversized links are refused in words,
// and the page starts as without them.
async function runShareTest(options, address, names) {
    const browser = await launch(options.chromium);
    try {
        const first = await openPage(browser, address);
        await waitForFrames(first, 1);
        const geometry = await canvasGeometry(first);
        for (const [x, y] of [[60, 150], [120, 190]]) {
            await clickPixel(first, geometry, x, y);
        }
        await press(first, 'd');
        for (const [x, y] of [[180, 120], [90, 70]]) {
            await clickPixel(first, geometry, x, y);
        }
        await press(first, 'd', 2);
        const cursor = [100, 30];
        await first.mouse.move(geometry.left + cursor[0] * geometry.scale + geometry.scale / 2,
                               geometry.top + (SIZE - 1 - cursor[1]) * geometry.scale + geometry.scale / 2);
        await waitForTime(first, 1500, 30);
        const link = await shareLink(first);
        const shared = linkSession(link);
        const fragment = new URL(link).hash;
        check(link.startsWith(address + '#share=1&effect=' + names[3] + '&cursor=100,30&session=') &&
              spawns(shared).length === 4 && sessionCalls(shared).length > 30,
              'Share gives a link of ' + link.length + ' characters for ' + shared.length + ' bytes of session, ' +
              fragment.slice(0, 48) + '...');
        await first.close();

        // Keys during the replay: counted only when the game was still
        // replaying once they had reached it.
        const whileReplaying = async (page, input) => {
            await page.waitForFunction(() => window.flarebox.replay !== 'none' || window.flarebox.state === 'failed',
                                       { timeout: 60000, polling: 20 });
            await input();
            const during = await page.evaluate(() => ({
                replaying: Module._flarebox_replaying() === 1,
                status: document.getElementById('share-status').textContent,
            }));
            await page.waitForFunction(() => window.flarebox.replay !== 'replaying', { timeout: 60000, polling: 20 });
            return during;
        };
        const second = await openPage(browser, link);
        const keysDuring = await whileReplaying(second, async () => {
            await press(second, 'F5');
            await press(second, 'a');
        });
        await waitForTime(second, 300, 10);
        const replay = await compareWithDesktop(second, options, 3, names, cursor);
        const recorded = sessionCalls(replay.session);
        const replayed = sessionCalls(shared);
        const onlyUpdatesAfter = (lines) => JSON.stringify(lines.slice(0, replayed.length)) ===
            JSON.stringify(replayed) && lines.length > replayed.length &&
            lines.slice(replayed.length).every((line) => line.startsWith('update '));
        check(onlyUpdatesAfter(recorded), 'the page opened on the link replayed its ' + replayed.length + ' calls (' +
              keysDuring.status + ') and plays on' +
              (keysDuring.replaying ? ', and F5 and A during the replay did nothing' : ''));
        check(replay.whole.lit > 40 && replay.whole.differ === 0,
              'after the replay the page shows the desktop\'s pixels for the whole session, with the shared ' +
              'selection and cursor (' + replay.whole.differ + ' of ' + replay.whole.pixels + ' differ)');
        const again = await shareLink(second);
        check(sessionCalls(linkSession(again)).slice(0, replayed.length).join('\n') === replayed.join('\n') &&
              sessionCalls(linkSession(again)).length > replayed.length,
              'shared again, the link holds the replayed calls and those after');
        await second.close();

        // A click during the replay spawns nothing, and the marker then
        // stands where the pointer went.
        const third = await openPage(browser, again);
        const clickDuring = await whileReplaying(third, () => clickPixel(third, geometry, 30, 220));
        const afterClick = await readBack(third);
        const marker = afterClick.pixels.subarray((220 * SIZE + 30) * 3, (220 * SIZE + 30) * 3 + 3);
        if (clickDuring.replaying) {
            check(sessionCalls(afterClick.session).filter((line) => !line.startsWith('update ')).length ===
                  sessionCalls(linkSession(again)).filter((line) => !line.startsWith('update ')).length &&
                  marker[0] === 0 && marker[1] === 255 && marker[2] === 255,
                  'a click during the replay spawned nothing, and the marker went to its pixel');
        } else {
            console.log('skipped: the click came after the replay');
        }
        await third.close();

        // Damaged and oversized links.
        const data = (bytes) => Buffer.from(bytes).toString('base64url');
        const deflated = (text) => data(zlib.deflateRawSync(Buffer.from(text)));
        const good = deflated('spawn fire 10 10\nupdate 0.5\n');
        const refusals = [
            ['whose session is not base64url', 'share=1&effect=fire&cursor=1,2&session=ab$cd', /is not base64url text/],
            ['of another version', 'share=2&effect=fire&cursor=1,2&session=' + good, /version "2"/],
            ['whose session is not DEFLATE', 'share=1&effect=fire&cursor=1,2&session=' + data([0xff, 0xff, 0xff, 0xff]),
                /does not decompress/],
            ['with a bad line', 'share=1&effect=fire&cursor=1,2&session=' + deflated('spawn fire 10 10\nspwan fire 1 2\n'),
                /line 2: unknown call 'spwan'/],
            ['selecting an unknown effect', 'share=1&effect=smoke&cursor=1,2&session=' + good, /no such effect: 'smoke'/],
            ['spawning an unknown effect', 'share=1&effect=fire&cursor=1,2&session=' +
                deflated('spawn smoke 10 10\n'), /line 1: no such effect: 'smoke'/],
            ['inflating to 3 MiB', 'share=1&effect=fire&cursor=1,2&session=' + deflated('#'.repeat(3 << 20)),
                /longer than the 1048576 bytes/],
            ['of 1,500,000 characters', 'share=1&effect=fire&cursor=1,2&session=' + 'A'.repeat(1500000), /1500000 characters/],
        ];
        const refused = await openPage(browser, 'about:blank');
        for (const [what, fragmentText, expected] of refusals) {
            await refused.goto('about:blank');
            await refused.goto(address + '#' + fragmentText, { waitUntil: 'load' });
            await waitForFrames(refused, 2);
            const result = await refused.evaluate(() => ({
                replay: window.flarebox.replay,
                notice: (document.getElementById('notice') || {}).textContent || '',
                session: (Module._flarebox_flush_session(), FS.readFile('/session.txt', { encoding: 'utf8' })),
            }));
            check(result.replay === 'refused' && expected.test(result.notice) && spawns(result.session).length === 0,
                  'a link ' + what + ' is refused and the page starts without it: ' + result.notice.slice(0, 160));
        }
        // A session longer than the recording keeps: the program is given a
        // limit of 4 KiB, a start hook ahead of the page's own.
        const long = await browser.newPage();
        await long.evaluateOnNewDocument(() => {
            document.addEventListener('DOMContentLoaded', () => {
                window.flarebox.startHooks.unshift(() => ({ arguments: ['--session-limit', '4096'] }));
            });
        });
        await long.goto(address, { waitUntil: 'load' });
        await waitForFrames(long, 300);
        await long.click('#share');
        await long.waitForFunction(() => !document.getElementById('share-status').hidden, { timeout: 30000 });
        const tooLong = await long.evaluate(() => ({
            status: document.getElementById('share-status').textContent,
            link: document.getElementById('share-link').value,
            bytes: (Module._flarebox_flush_session(), FS.readFile('/session.txt').length),
        }));
        check(/too long to share/.test(tooLong.status) && tooLong.link === '' && tooLong.bytes <= 4096,
              'a session past what the page keeps is not shared (' + tooLong.bytes + ' bytes kept): ' +
              tooLong.status);
        await long.close();

        await checkSharedInstances(browser, options, address, names);

        const errors = [first, second, third, refused].flatMap((page) => page.consoleMessages)
            .filter((text) => /error|abort|exception/i.test(text));
        check(errors.length === 0, 'no error on the consoles of the share pages' +
              (errors.length ? ': ' + errors.join(' | ') : ''));
        await refused.close();
    } finally {
        await browser.close();
    }
}

// The link's selection and cursor, as the replayed page ends with them.
function linkEnd(link, names) {
    const fields = new URLSearchParams(new URL(link).hash.slice(1));
    return { index: names.indexOf(fields.get('effect')), cursor: fields.get('cursor').split(',').map(Number) };
}

// A page opened on a share link, once its replay is over and a few frames
// after it have run, against the desktop's drawing of its whole session.
async function replayedFromLink(browser, options, link, names) {
    const page = await openPage(browser, link);
    await page.waitForFunction(() => window.flarebox.replay === 'over' || window.flarebox.replay === 'refused' ||
                               window.flarebox.state === 'failed', { timeout: 60000, polling: 20 });
    await waitForTime(page, 300, 10);
    const end = linkEnd(link, names);
    const result = await compareWithDesktop(page, options, end.index, names, end.cursor);
    const shared = sessionCalls(linkSession(link));
    const recorded = sessionCalls(result.session);
    result.replayed = JSON.stringify(recorded.slice(0, shared.length)) === JSON.stringify(shared) &&
        recorded.slice(shared.length).every((line) => line.startsWith('update '));
    result.page = page;
    return result;
}

// Shared sessions of instances and of a polar effect: with "move instances"
// on, clicks start instances of fire, the right button drags the last one,
// S and the Stop button stop it, and two are left emitting; shared, the link
// replays to the desktop's pixels. Then F5, a start of sparks dragged (the
// starts numbered through the reset), and plain spawns of sparks: shared
// too, replayed within the polar check's 2 % of particle pixels.
async function checkSharedInstances(browser, options, address, names) {
    const page = await openPage(browser, address);
    const pages = [[page, 'of the page that shared instances']];
    try {
        await waitForFrames(page, 1);
        const geometry = await canvasGeometry(page);
        const point = (x, y) => [geometry.left + x * geometry.scale + geometry.scale / 2,
                                 geometry.top + (SIZE - 1 - y) * geometry.scale + geometry.scale / 2];
        // A right-button drag of the last instance through `path`, a frame
        // at each point.
        const drag = async (path) => {
            await page.mouse.down({ button: 'right' });
            for (const [x, y] of path) {
                await page.mouse.move(...point(x, y));
                await waitForTime(page, 30, 2);
            }
            await page.mouse.up({ button: 'right' });
        };
        await press(page, 'd');
        await page.click('#move-instances');
        await page.waitForFunction(() => document.getElementById('move-instances').checked, { timeout: 10000 });
        await clickPixel(page, geometry, 60, 180);
        await drag([[150, 100], [200, 60]]);
        await press(page, 's');
        await clickPixel(page, geometry, 90, 90);
        await drag([[120, 150]]);
        await page.click('#stop');
        await clickPixel(page, geometry, 180, 200);
        await drag([[220, 120]]);
        await clickPixel(page, geometry, 60, 60);
        await page.mouse.move(...point(40, 30));
        await waitForTime(page, 800, 20);
        const instancesLink = await shareLink(page);
        const instanceCalls = calls(linkSession(instancesLink));
        const fire = names[1];
        check(JSON.stringify(instanceCalls) === JSON.stringify([
            'start ' + fire + ' 60 180', 'move 1 150 100', 'move 1 200 60', 'stop 1', 'start ' + fire + ' 90 90',
            'move 2 120 150', 'stop 2', 'start ' + fire + ' 180 200', 'move 3 220 120', 'start ' + fire + ' 60 60']),
              'with move instances the shared session holds the starts, the drags and the stops by S and by ' +
              'Stop: ' + instanceCalls.join('; '));

        // Keys go to the game again, not to the link's field.
        await page.focus('#canvas');
        await press(page, 'F5');
        await press(page, 'd');
        await clickPixel(page, geometry, 128, 128);
        await drag([[100, 160]]);
        await page.click('#move-instances');
        await page.waitForFunction(() => !document.getElementById('move-instances').checked, { timeout: 10000 });
        for (let k = 0; k < 6; ++k) {
            await clickPixel(page, geometry, 40 + 32 * k, 60 + 24 * k);
        }
        await waitForTime(page, 400, 20);
        const polarLink = await shareLink(page);
        const polarCalls = calls(linkSession(polarLink)).slice(instanceCalls.length);
        check(JSON.stringify(polarCalls.slice(0, 4)) === JSON.stringify([
            'reset', 'start ' + names[2] + ' 128 128', 'move 5 100 160', 'spawn ' + names[2] + ' 40 60']) &&
              polarCalls.length === 9,
              'after F5 the next start is number 5 and the spawns are plain: ' + polarCalls.join('; '));

        const instances = await replayedFromLink(browser, options, instancesLink, names);
        pages.push([instances.page, 'of the page replaying instances']);
        // The stopped instances' particles are gone by then (fire's live
        // under half a second); the two left emitting light some 10 pixels
        // each.
        check(instances.replayed && instances.uneven === 0 && instances.whole.lit > 12 &&
              instances.whole.differ === 0,
              'the link of instances moved and stopped replays, and plays on, with the desktop\'s pixels (' +
              instances.whole.differ + ' of ' + instances.whole.pixels + ' differ, ' + instances.whole.lit +
              ' lit)');
        const polar = await replayedFromLink(browser, options, polarLink, names);
        pages.push([polar.page, 'of the page replaying ' + names[2]]);
        const share = polar.whole.differ / Math.max(polar.whole.lit, 1);
        check(polar.replayed && polar.whole.lit > 100 && share <= 0.02,
              'the link of ' + names[2] + ' (polar) replays: ' + polar.whole.differ + ' of ' + polar.whole.lit +
              ' particle pixels differ from the desktop\'s (' + (100 * share).toFixed(1) +
              ' %, at most 2 % allowed)');
    } finally {
        for (const [opened, where] of pages) {
            consoleClean(opened, where);
            await opened.close();
        }
    }
}

// The share link after a minute of play: a click every 2 s, the effect
// changed after each, then Share; once with the browser's animation frames
// and once with F9's frames as fast as the timers run.
async function runLinkLength(options, address, names) {
    const browser = await launch(options.chromium);
    try {
        console.log('frames      session bytes  updates  link characters  per minute');
        for (const fast of [false, true]) {
            const page = await openPage(browser, address);
            await waitForFrames(page, 1);
            const geometry = await canvasGeometry(page);
            if (fast) {
                await press(page, 'F9');
            }
            const started = await page.evaluate(() => performance.now());
            for (let k = 0; k < 30; ++k) {
                await clickPixel(page, geometry, 20 + (k * 37) % 216, 30 + (k * 53) % 200);
                await press(page, 'd');
                await page.waitForFunction((start, until) => performance.now() - start >= until,
                                           { timeout: 60000, polling: 50 }, started, 2000 * (k + 1));
            }
            const link = await shareLink(page);
            const session = linkSession(link);
            const minutes = (await page.evaluate(() => performance.now()) - started) / 60000;
            console.log((fast ? 'F9 (timers)' : 'animation').padEnd(12) + String(session.length).padStart(13) +
                        String(sessionCalls(session).filter((line) => line.startsWith('update ')).length).padStart(9) +
                        String(link.length).padStart(17) + String(Math.round(link.length / minutes)).padStart(12));
            await page.close();
        }
    } finally {
        await browser.close();
    }
}

// The share of pixels that differ after 5 s of each effect alone, spawned at
// the 16 points of a 4 x 4 grid. The page runs at its own frame times, which
// the desktop replays.
async function runMeasure(options, address, names) {
    const browser = await launch(options.chromium);
    try {
        console.log('effect    white   differ  of white  of all');
        for (let index = 0; index < names.length; ++index) {
            const page = await openPage(browser, address + '?record');
            await waitForFrames(page, 1);
            const geometry = await canvasGeometry(page);
            await press(page, 'd', index);
            let point = null;
            for (let row = 0; row < 4; ++row) {
                for (let column = 0; column < 4; ++column) {
                    point = [32 + 64 * column, 32 + 64 * row];
                    await clickPixel(page, geometry, point[0], point[1]);
                }
            }
            const started = Date.now();
            await waitForTime(page, 5000, 1);
            const result = await compareWithDesktop(page, options, index, names, point);
            const { differ, lit, pixels } = result.whole;
            console.log(names[index].padEnd(10) + String(lit).padStart(6) + String(differ).padStart(8) +
                        (100 * differ / Math.max(lit, 1)).toFixed(2).padStart(8) + ' %' +
                        (100 * differ / pixels).toFixed(3).padStart(8) + ' %' +
                        '   (' + ((Date.now() - started) / 1000).toFixed(1) + ' s)');
            await page.close();
        }
    } finally {
        await browser.close();
    }
}

// The mean frame time of a session's last `seconds`, from its recorded steps.
function meanFrame(session, seconds) {
    const steps = session.split('\n').filter((line) => line.startsWith('update ')).map((line) => Number(line.slice(7)));
    let total = 0;
    let count = 0;
    for (let i = steps.length - 1; i >= 0 && total < seconds; --i) {
        total += steps[i];
        ++count;
    }
    return { ms: 1000 * total / count, count };
}

// The page's frame time on the frame scene: the six effects of the catalogue
// in turn (the showcase's passed over) spawned by 32 clicks on a grid, then
// frames as fast as the browser's timers allow (F9) for 6 s, of which the
// last 4 s are measured from the recorded steps. scripts/measure-web plays
// the same in the desktop program.
async function runFrames(options, address, names) {
    const catalogue = names.length - SHOWCASE.length;
    const browser = await launch(options.chromium);
    try {
        const page = await openPage(browser, address + '?record');
        await waitForFrames(page, 1);
        const geometry = await canvasGeometry(page);
        for (let row = 0; row < 4; ++row) {
            for (let column = 0; column < 8; ++column) {
                await clickPixel(page, geometry, 16 + 32 * column, 32 + 48 * row);
                await press(page, 'd', (8 * row + column + 1) % catalogue === 0 ? 1 + SHOWCASE.length : 1);
            }
        }
        await press(page, 'F9');
        const work = () => page.evaluate(() => ({ ...window.flarebox.work }));
        await new Promise((resolve) => setTimeout(resolve, 2000));
        const before = await work();
        await new Promise((resolve) => setTimeout(resolve, 4000));
        const after = await work();
        const { session } = await readBack(page);
        const { ms, count } = meanFrame(session, 4);
        console.log('page frame: ' + ms.toFixed(3) + ' ms (mean of the last ' + count + ' frames, vsync off)');
        const frames = after.frames - before.frames;
        console.log('page frame work: ' + ((after.ms - before.ms) / frames).toFixed(3) + ' ms (mean of the last ' +
                    frames + ' frames: update and present, inside the frame)');
    } finally {
        await browser.close();
    }
}

// The page at 1280 x 800, a few effects spawned, after 2.5 s.
async function runScreenshot(options, address, names) {
    const browser = await launch(options.chromium);
    try {
        const page = await openPage(browser, address);
        await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
        await page.reload({ waitUntil: 'load' });
        await waitForFrames(page, 1);
        const geometry = await canvasGeometry(page);
        // Each click with the effect of that index.
        const clicks = [[60, 40, 5], [128, 60, 0], [200, 200, 4], [70, 190, 0], [190, 100, 0]];
        let selected = 0;
        for (const [x, y, effect] of clicks) {
            await press(page, 'd', (effect - selected + names.length) % names.length);
            selected = effect;
            await clickPixel(page, geometry, x, y);
            await new Promise((resolve) => setTimeout(resolve, 300));
        }
        await new Promise((resolve) => setTimeout(resolve, 1500));
        await page.screenshot({ path: options.screenshot });
    } finally {
        await browser.close();
    }
}

async function main() {
    const options = parseArguments(process.argv.slice(2));
    if (options.mode === 'launch') {
        const browser = await launch(options.chromium);
        await browser.close();
        return;
    }
    options.site = path.resolve(options.site);
    const names = spawnSync(options.reference, ['--names']).stdout.toString().trim().split('\n');
    const server = await serve(options.site);
    const address = 'http://127.0.0.1:' + server.address().port + '/';
    console.log('serving ' + options.site + ' at ' + address);
    try {
        if (options.mode === 'measure') {
            await runMeasure(options, address, names);
        } else if (options.mode === 'screenshot') {
            await runScreenshot(options, address, names);
        } else if (options.mode === 'link-length') {
            await runLinkLength(options, address, names);
        } else if (options.mode === 'frames') {
            await runFrames(options, address, names);
        } else {
            await runTest(options, address, names, server);
            await runShareTest(options, address, names);
            console.log(failures.length === 0 ? 'all checks passed' : failures.length + ' checks failed');
            process.exitCode = failures.length === 0 ? 0 : 1;
        }
    } finally {
        server.close();
    }
}

main().catch((error) => {
    console.error('browser test: ' + (error.stack || error));
    process.exitCode = 1;
});
