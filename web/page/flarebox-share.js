// The share link: the Share button puts the session the program recorded
// into a link, and a page opened on such a link replays it and plays on.
//
// The link is the page's address with a fragment (docs/web.md says it
// exactly):
//
//   #share=1&effect=NAME&cursor=X,Y&session=DATA
//
// share=1 is the version of the encoding; NAME (encodeURIComponent) is the
// effect the menu selected and X,Y the cursor marker's pixel when the link
// was made; DATA is the session text (the session format) compressed with
// the browser's CompressionStream('deflate-raw') and written in base64url
// without padding. window.flarebox.replay tells a reader of the page (the
// browser test) where a replay stands: "none", "replaying", "over" or
// "refused".
'use strict';

(function () {
    const page = window.flarebox;
    page.replay = 'none';

    const VERSION = '1';
    // The most session text a link holds, as the program records at most
    // (session_limit in web/main.cpp), and the most link characters of DATA
    // read: 1 MiB in base64, with room for deflate's framing.
    const MAX_SESSION_BYTES = 1 << 20;
    const MAX_DATA_CHARACTERS = 1400000;

    function base64url(bytes) {
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    }

    // The bytes of base64url text without padding, or null when it is not
    // such text.
    function fromBase64url(text) {
        if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) {
            return null;
        }
        const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; ++i) {
            bytes[i] = binary.charCodeAt(i);
        }
        return bytes;
    }

    async function compressed(bytes) {
        const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
        return new Uint8Array(await new Response(stream).arrayBuffer());
    }

    // The decompressed bytes, read a chunk at a time and given up on past
    // `limit`, so that a small link cannot make the page hold gigabytes.
    async function decompressed(bytes, limit) {
        const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
        const chunks = [];
        let total = 0;
        for (;;) {
            let chunk;
            try {
                chunk = await reader.read();
            } catch (error) {
                throw new Error('its session does not decompress (' + error.message + ')');
            }
            if (chunk.done) {
                break;
            }
            total += chunk.value.length;
            if (total > limit) {
                reader.cancel().catch(() => {});
                throw new Error('its session is longer than the ' + limit + ' bytes a link may hold');
            }
            chunks.push(chunk.value);
        }
        const whole = new Uint8Array(total);
        let at = 0;
        for (const chunk of chunks) {
            whole.set(chunk, at);
            at += chunk.length;
        }
        return whole;
    }

    // What a link's fragment asks for: { effect, x, y, session (bytes) }, or
    // null when the fragment is no share link. Throws an Error whose
    // message says what is wrong with a damaged one.
    async function readLink(fragment) {
        if (!fragment.startsWith('#share=')) {
            return null;
        }
        const fields = new URLSearchParams(fragment.slice(1));
        const version = fields.get('share');
        if (version !== VERSION) {
            throw new Error('it is of version "' + version.slice(0, 16) + '", and this page reads version ' + VERSION);
        }
        for (const needed of ['effect', 'cursor', 'session']) {
            if (!fields.has(needed)) {
                throw new Error('it lacks its ' + needed);
            }
        }
        const cursor = /^(\d{1,3}),(\d{1,3})$/.exec(fields.get('cursor'));
        if (!cursor) {
            throw new Error('its cursor "' + fields.get('cursor').slice(0, 16) + '" is not a pixel X,Y');
        }
        const data = fields.get('session');
        if (data.length > MAX_DATA_CHARACTERS) {
            throw new Error('its session takes ' + data.length + ' characters, more than the ' +
                            MAX_DATA_CHARACTERS + ' a link may hold');
        }
        const bytes = fromBase64url(data);
        if (bytes === null) {
            throw new Error('its session is not base64url text');
        }
        return {
            effect: fields.get('effect'), x: cursor[1], y: cursor[2],
            session: await decompressed(bytes, MAX_SESSION_BYTES),
        };
    }

    function refuse(reason) {
        page.replay = 'refused';
        page.notice('This share link was not replayed: ' + reason + '. flarebox starts without it.');
    }

    // The row of the share controls: the Share button, the link to copy, and
    // what the sharing or the replay says.
    let status = null;
    let field = null;
    function buildControls() {
        let row = document.getElementById('buttons');
        if (!row) {
            row = document.createElement('div');
            row.id = 'buttons';
            document.getElementById('stage').appendChild(row);
        }
        const button = document.createElement('button');
        button.type = 'button';
        button.id = 'share';
        button.textContent = 'Share';
        button.title = 'Put the session into a link that replays it';
        button.addEventListener('click', share);
        row.appendChild(button);

        const box = document.createElement('div');
        box.id = 'share-box';
        field = document.createElement('input');
        field.id = 'share-link';
        field.type = 'text';
        field.readOnly = true;
        field.hidden = true;
        field.setAttribute('aria-label', 'Share link');
        field.addEventListener('focus', () => field.select());
        status = document.createElement('p');
        status.id = 'share-status';
        status.setAttribute('role', 'status');
        status.hidden = true;
        box.append(field, status);
        row.after(box);
    }

    function say(text) {
        status.textContent = text;
        status.hidden = false;
    }

    async function share() {
        const module = page.module || window.Module;
        if (page.state !== 'running' && page.state !== 'ended') {
            say('There is no session to share yet.');
            return;
        }
        if (page.replay === 'replaying') {
            say('The shared session is still being replayed; share once it is over.');
            return;
        }
        module._flarebox_flush_session();
        if (module._flarebox_session_cut()) {
            say('This session is too long to share: a link holds ' + MAX_SESSION_BYTES / 1024 +
                ' KiB of it, some 14 minutes of play. Reload the page to start a new one.');
            return;
        }
        const session = (module.FS || FS).readFile('/session.txt');
        const names = page.effects;
        const effect = names[module._flarebox_selected()] || names[0];
        const data = base64url(await compressed(session));
        const link = window.location.origin + window.location.pathname + window.location.search +
            '#share=' + VERSION + '&effect=' + encodeURIComponent(effect) + '&cursor=' +
            module._flarebox_cursor_x() + ',' + module._flarebox_cursor_y() + '&session=' + data;
        field.value = link;
        field.hidden = false;
        page.shared = { link, sessionBytes: session.length };
        const described = 'a link of ' + link.length + ' characters for ' + session.length + ' bytes of session';
        try {
            await navigator.clipboard.writeText(link);
            say('Copied ' + described + '.');
        } catch (error) {
            say('Copy ' + described + ' from the field above.');
        }
        field.focus();
    }

    // Watches the program once it runs: the replay is over when the game
    // says so.
    function watchReplay() {
        const module = page.module || window.Module;
        const poll = () => {
            if (page.replay !== 'replaying') {
                return;
            }
            if (page.state !== 'running' || !module._flarebox_replaying()) {
                page.replay = 'over';
                say('The shared session has been replayed; flarebox plays on, recording on top of it.');
                return;
            }
            requestAnimationFrame(poll);
        };
        poll();
    }

    page.startHooks.push(async () => {
        buildControls();
        let link;
        try {
            link = await readLink(window.location.hash);
        } catch (error) {
            refuse(error.message);
            return null;
        }
        if (link === null) {
            return null;
        }
        return {
            arguments: ['--replay', '/replay.txt', '--select', link.effect, '--cursor', link.x, link.y],
            files: [['/replay.txt', link.session]],
        };
    });
    page.runningHooks.push(watchReplay);
    // The program says whether it takes the session before its first frame.
    window.addEventListener('flarebox-replay-refused', (event) => refuse(event.detail));
    window.addEventListener('flarebox-replay-started', (event) => {
        page.replay = 'replaying';
        say('Replaying a shared session of ' + event.detail.toFixed(1) + ' s; clicks and keys wait until it is over.');
    });

    // A new link pasted into the address bar changes only the fragment:
    // the page starts again on it.
    window.addEventListener('hashchange', () => {
        if (window.location.hash.startsWith('#share=')) {
            window.location.reload();
        }
    });
})();
