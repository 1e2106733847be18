// The test media server against LiveKit's official client SDK. Starts the
// server named by the environment, joins SDK participants (and, in the
// "client" case, our own room client through its headless driver) and checks
// what each sees and hears.
//
//   node conformance.mjs sdk|client
//
// Environment: VELK_NODE_MODULES (where the SDK was installed), VELK_SFU (the
// velk-sfu program) or VELK_DEVSERVER (velk-devserver, whose media server
// runs inside it), VELK_ROOM_DRIVER (for "client").
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import path from 'node:path';

const modules = process.env.VELK_NODE_MODULES;
const require = createRequire(path.join(modules, 'conformance.cjs'));
const rtc = require('@livekit/rtc-node');
const { AccessToken } = require('livekit-server-sdk');
// The SDK's own request for muting a local track; this version has no method
// for it on the track.
const { FfiClient } = require(path.join(modules, '@livekit/rtc-node/dist/ffi_client.cjs'));

const SECRET = 'conformance secret, loopback only';
const API_KEY = 'velk';
const RATE = 48000;

let failures = 0;
let checks = 0;
function check(ok, what) {
    ++checks;
    if (!ok)
        ++failures;
    console.log(`${ok ? 'ok' : 'FAIL'}: ${what}`);
}

// A check the rest of the case stands on: it ends the case when it fails.
function need(ok, what) {
    check(ok, what);
    if (!ok)
        throw new Error(`cannot go on without: ${what}`);
}

function until(predicate, ms, what) {
    return new Promise((resolve) => {
        const started = Date.now();
        const tick = () => {
            if (predicate())
                return resolve(true);
            if (Date.now() - started > ms) {
                console.log(`  (timed out after ${ms} ms waiting for ${what})`);
                return resolve(false);
            }
            setTimeout(tick, 20);
        };
        tick();
    });
}

// --- The server ---

function startServer() {
    const env = { ...process.env, VELK_SFU_SECRET: SECRET, QT_QPA_PLATFORM: 'offscreen' };
    let child;
    if (process.env.VELK_SFU) {
        child = spawn(process.env.VELK_SFU, ['--port', '0', '--address', '127.0.0.1'], { env });
    } else {
        env.VELK_SFU_PORT = '0';
        child = spawn(process.env.VELK_DEVSERVER, ['--memory', '--port', '0'], { env });
    }
    const log = [];
    child.stderr.on('data', (d) => log.push(String(d)));
    return new Promise((resolve, reject) => {
        const lines = createInterface({ input: child.stdout });
        lines.on('line', (line) => {
            log.push(line);
            const m = /^(?:listening|media server on) (ws:\/\/\S+)/.exec(line);
            if (m)
                resolve({ child, url: m[1], log });
        });
        child.on('exit', (code) => reject(new Error(`the server ended (${code}) before it listened:\n${log.join('')}`)));
    });
}

async function token(identity, room) {
    const t = new AccessToken(API_KEY, SECRET, { identity, name: `user ${identity}`, ttl: '1h' });
    t.addGrant({ room, roomJoin: true, canPublish: true, canSubscribe: true, canPublishData: true });
    return await t.toJwt();
}

// --- Tones ---

function rms(samples) {
    let sum = 0;
    for (const s of samples)
        sum += s * s;
    return samples.length ? Math.sqrt(sum / samples.length) : 0;
}

// Publishes a sine of `hz` at a quarter of full scale, 10 ms a frame.
async function publishTone(room, hz) {
    const source = new rtc.AudioSource(RATE, 1);
    const track = rtc.LocalAudioTrack.createAudioTrack('microphone', source);
    const options = new rtc.TrackPublishOptions({ source: rtc.TrackSource.SOURCE_MICROPHONE });
    const publication = await room.localParticipant.publishTrack(track, options);
    let phase = 0;
    let running = true;
    (async () => {
        while (running) {
            const n = RATE / 100;
            const data = new Int16Array(n);
            for (let i = 0; i < n; ++i, ++phase)
                data[i] = Math.round(0.25 * 32767 * Math.sin((2 * Math.PI * hz * phase) / RATE));
            await source.captureFrame(new rtc.AudioFrame(data, RATE, 1, n));
        }
    })();
    return {
        track,
        publication,
        stop: () => { running = false; },
        mute: (on) => FfiClient.instance.request({
            message: { case: 'localTrackMute', value: { trackHandle: track.ffi_handle.handle, mute: on } },
        }),
    };
}

// Keeps the last second of what a remote audio track brings.
function listen(track) {
    const heard = { samples: [], frames: 0, closed: false };
    const stream = new rtc.AudioStream(track, RATE, 1);
    (async () => {
        for await (const frame of stream) {
            ++heard.frames;
            for (const s of frame.data)
                heard.samples.push(s / 32768);
            if (heard.samples.length > RATE)
                heard.samples.splice(0, heard.samples.length - RATE);
        }
        heard.closed = true;
    })();
    return heard;
}

// The strongest frequency between 100 and 3000 Hz, from the spectrum of a
// Hann-windowed stretch (a coarse scan in 5 Hz steps, then 0.25 Hz around the
// peak). Counting zero crossings was thrown off by what a busy machine does
// to a stream: a gap or a concealed frame pulled the count down, the noise of
// a faded concealment pushed it up (1040 Hz for 784).
function peakFrequency(samples) {
    const n = samples.length;
    const windowed = new Float64Array(n);
    for (let i = 0; i < n; ++i)
        windowed[i] = samples[i] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1)));
    const power = (hz) => {
        const w = (2 * Math.PI * hz) / RATE;
        const k = 2 * Math.cos(w);
        let s1 = 0, s2 = 0;
        for (let i = 0; i < n; ++i) {
            const s0 = windowed[i] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - k * s1 * s2;
    };
    let best = 0, bestPower = -1;
    const scan = (from, to, step) => {
        for (let hz = from; hz <= to; hz += step) {
            const p = power(hz);
            if (p > bestPower) {
                bestPower = p;
                best = hz;
            }
        }
    };
    scan(100, 3000, 5);
    scan(best - 5, best + 5, 0.25);
    return best;
}

// Waits for a second of fresh sound (the first frames of a stream are still
// settling) and answers the frequency and level of its last half second.
async function measure(heard) {
    const from = heard.frames;
    await until(() => heard.frames >= from + 100, 8000, 'sound');
    const half = heard.samples.slice(-RATE / 2);
    return { hz: half.length ? peakFrequency(half) : 0, level: rms(half.slice(-RATE / 4)) };
}

// An SDK participant with what it saw, in order.
async function sdkJoin(url, identity, room, autoSubscribe = true) {
    const r = new rtc.Room();
    const seen = [];
    const tracks = new Map(); // publisher identity → remote audio track
    const data = [];
    r.on(rtc.RoomEvent.ParticipantConnected, (p) => seen.push(`connected ${p.identity}`));
    r.on(rtc.RoomEvent.ParticipantDisconnected, (p) => seen.push(`disconnected ${p.identity}`));
    r.on(rtc.RoomEvent.TrackPublished, (pub, p) => seen.push(`published ${p.identity}`));
    r.on(rtc.RoomEvent.TrackUnpublished, (pub, p) => seen.push(`unpublished ${p.identity}`));
    r.on(rtc.RoomEvent.TrackMuted, (pub, p) => seen.push(`muted ${p.identity}`));
    r.on(rtc.RoomEvent.TrackUnmuted, (pub, p) => seen.push(`unmuted ${p.identity}`));
    r.on(rtc.RoomEvent.TrackSubscribed, (track, pub, p) => {
        seen.push(`subscribed ${p.identity}`);
        if (track.kind === rtc.TrackKind.KIND_AUDIO)
            tracks.set(p.identity, track);
    });
    r.on(rtc.RoomEvent.TrackUnsubscribed, (track, pub, p) => seen.push(`unsubscribed ${p.identity}`));
    r.on(rtc.RoomEvent.ActiveSpeakersChanged, (speakers) =>
        seen.push(`speakers ${speakers.map((s) => s.identity).sort().join(',')}`));
    r.on(rtc.RoomEvent.DataReceived, (payload, p, kind, topic) =>
        data.push({ text: new TextDecoder().decode(payload), from: p?.identity, kind, topic }));
    await r.connect(url, await token(identity, room), { autoSubscribe, dynacast: false });
    return { room: r, identity, seen, tracks, data };
}

// --- Cases ---

async function sdkCase(url) {
    const a = await sdkJoin(url, '1001', 'conformance');
    const b = await sdkJoin(url, '1002', 'conformance');
    const c = await sdkJoin(url, '1003', 'conformance', false);
    check(await until(() => a.seen.includes('connected 1002'), 5000, 'A sees B'), 'A sees B join');

    const tone = await publishTone(a.room, 440);
    need(await until(() => b.tracks.has('1001'), 10000, "B gets A's track"),
        'B, joined with auto-subscription, gets the track A publishes without asking');
    const heard = listen(b.tracks.get('1001'));
    const sound = await measure(heard);
    check(Math.abs(sound.hz - 440) < 22, `B hears A's 440 Hz tone (${sound.hz.toFixed(1)} Hz)`);
    check(sound.level > 0.1 && sound.level < 0.3, `at its level (rms ${sound.level.toFixed(3)}, sent 0.177)`);

    // C joined without auto-subscription: nothing arrives until it asks.
    check(await until(() => c.seen.includes('published 1001'), 5000, 'C sees the track'), 'C sees the publication');
    check(!c.tracks.has('1001'), 'C, without auto-subscription, is not given it');
    const pub = [...c.room.remoteParticipants.values()].find((p) => p.identity === '1001')
        ?.trackPublications.values().next().value;
    pub?.setSubscribed(true);
    need(await until(() => c.tracks.has('1001'), 10000, 'C subscribed'), 'an explicit subscription is answered');
    const cHeard = listen(c.tracks.get('1001'));
    check(Math.abs((await measure(cHeard)).hz - 440) < 22, 'and C hears the tone');

    check(await until(() => b.seen.includes('speakers 1001'), 5000, 'a speaker update'),
        'a speaker update names A while the tone plays');

    await tone.mute(true);
    check(await until(() => b.seen.includes('muted 1001'), 5000, 'mute'), 'B sees A mute');
    await tone.mute(false);
    check(await until(() => b.seen.includes('unmuted 1001'), 5000, 'unmute'), 'B sees A unmute');

    const encoder = new TextEncoder();
    await a.room.localParticipant.publishData(encoder.encode('to everyone'), { reliable: true, topic: 'chat' });
    await a.room.localParticipant.publishData(encoder.encode('lossy to C'),
        { reliable: false, destination_identities: ['1003'] });
    check(await until(() => b.data.some((d) => d.text === 'to everyone'), 5000, 'data'),
        'a reliable data message reaches B');
    const got = b.data.find((d) => d.text === 'to everyone');
    check(got?.from === '1001' && got?.topic === 'chat', `naming its sender and topic (${JSON.stringify(got)})`);
    check(await until(() => c.data.some((d) => d.text === 'lossy to C'), 5000, 'lossy data'),
        'a lossy message to C reaches C');
    check(!b.data.some((d) => d.text === 'lossy to C'), 'and not B');

    tone.stop();
    await a.room.localParticipant.unpublishTrack(tone.publication.sid);
    check(await until(() => b.seen.includes('unpublished 1001') && c.seen.includes('unpublished 1001'), 5000,
        'unpublish'), 'B and C see the track unpublished while A stays');

    const tone2 = await publishTone(a.room, 660);
    check(await until(() => b.seen.filter((s) => s === 'subscribed 1001').length === 2, 10000, 'republish'),
        'a track published again arrives again');
    await a.room.disconnect();
    tone2.stop();
    check(await until(() => b.seen.includes('disconnected 1001'), 5000, 'leave'), 'B sees A leave');
    const d = await sdkJoin(url, '1004', 'conformance');
    check(await until(() => b.seen.includes('connected 1004'), 5000, 'a newcomer'), 'the server takes a newcomer after it');
    for (const p of [b, c, d])
        await p.room.disconnect();
}

// Our own room client and an SDK participant, each with a tone of its own.
async function clientCase(url) {
    const sdk = await sdkJoin(url, '2001', 'mixed');
    const tone = await publishTone(sdk.room, 523);
    const driver = spawn(process.env.VELK_ROOM_DRIVER,
        [url, await token('2002', 'mixed'), '784'], { env: process.env });
    const said = [];
    createInterface({ input: driver.stdout }).on('line', (l) => said.push(l));
    driver.stderr.on('data', (d) => driverLog.push(String(d)));
    need(await until(() => said.some((l) => l.startsWith('joined')), 10000, 'the client joins'),
        'our client joins the room');
    need(await until(() => sdk.tracks.has('2002'), 10000, "our client's track"), 'the SDK gets our client\'s track');
    const sound = await measure(listen(sdk.tracks.get('2002')));
    check(Math.abs(sound.hz - 784) < 40, `the SDK hears our 784 Hz tone (${sound.hz.toFixed(1)} Hz)`);
    check(sound.level > 0.05, `at a level (rms ${sound.level.toFixed(3)})`);
    check(await until(() => said.some((l) => l.startsWith('heard 2001')), 15000, "our client hears"),
        'our client hears the SDK');
    const heard = said.find((l) => l.startsWith('heard 2001'))?.split(' ') ?? [];
    check(Math.abs(Number(heard[2]) - 523) < 26, `the SDK's 523 Hz tone (${heard[2]} Hz)`);
    check(Number(heard[3]) > 0.05, `at a level (rms ${heard[3]})`);
    driver.stdin.end('leave\n');
    check(await until(() => sdk.seen.includes('disconnected 2002'), 5000, 'the client leaves'),
        'the SDK sees our client leave');
    tone.stop();
    await sdk.room.disconnect();
}

const driverLog = [];
const which = process.argv[2] ?? 'sdk';
const server = await startServer();
try {
    await (which === 'client' ? clientCase(server.url) : sdkCase(server.url));
} catch (error) {
    check(false, `no error thrown (${error?.stack ?? error})`);
}
check(server.child.exitCode === null, 'the server is still running');
server.child.kill('SIGTERM');
await rtc.dispose();
console.log(`${checks - failures} passed, ${failures} failed`);
if (failures) {
    console.log(server.log.join('\n').slice(-4000));
    console.log(driverLog.join('').slice(-4000));
}
process.exit(failures ? 1 : 0);
