#!/usr/bin/env node
'use strict';
// A loopback TCP proxy that puts faults on the link between a client and the server: cuts,
// stalls, delays and a mute of the heartbeat packets of socket.io over WebSocket.
//
//   node tools/fault-proxy.js --upstream PORT [--port 0]
//
// Prints "fault-proxy listening on 127.0.0.1:PORT", then reads one command a line on stdin and
// answers each with one JSON line on stdout once it is done ("ms": ms since 1970 UTC at the
// moment the fault ended or took effect):
//   cut MS              every open connection destroyed, new ones refused for MS
//   stall MS            connections kept, nothing forwarded for MS, then what was held
//   delay MS            every later chunk forwarded MS later, in order ("delay 0" ends it)
//   mute-heartbeat MS   Engine.IO ping/pong, "pong" events and the acks of the client's "ping"
//                       events dropped for MS; everything else passes untouched
//   upstream PORT       later connections go to that port
// The proxy exits when its standard input closes.

const net = require('node:net');
const readline = require('node:readline');

const kHost = '127.0.0.1';
const kMaxHeadBytes = 64 * 1024;
// A frame larger than this is passed on without being read (the server caps its frames lower).
const kMaxInspectedBytes = 1024 * 1024;

// ---- WebSocket frames -----------------------------------------------------------------------

// The header of the frame at the start of `buffer`, or null while it is incomplete
// (RFC 6455 section 5.2).
function frameHeader(buffer) {
    if (buffer.length < 2) return null;
    const fin = (buffer[0] & 0x80) !== 0;
    const rsv = buffer[0] & 0x70;
    const opcode = buffer[0] & 0x0f;
    const masked = (buffer[1] & 0x80) !== 0;
    let length = buffer[1] & 0x7f;
    let offset = 2;
    if (length === 126) {
        if (buffer.length < 4) return null;
        length = buffer.readUInt16BE(2);
        offset = 4;
    } else if (length === 127) {
        if (buffer.length < 10) return null;
        length = Number(buffer.readBigUInt64BE(2));
        offset = 10;
    }
    const maskAt = offset;
    if (masked) offset += 4;
    if (buffer.length < offset) return null;
    return { fin, rsv, opcode, masked, maskAt, payloadAt: offset, length, total: offset + length };
}

function payloadOf(frame, header) {
    const payload = Buffer.from(frame.subarray(header.payloadAt, header.total));
    if (header.masked) {
        const mask = frame.subarray(header.maskAt, header.maskAt + 4);
        for (let i = 0; i < payload.length; ++i) payload[i] ^= mask[i & 3];
    }
    return payload;
}

// ---- socket.io packets ----------------------------------------------------------------------

// What a text message of Engine.IO carries, as far as the mute needs it:
// { kind: 'ping' | 'pong' | 'event' | 'ack' | 'other', name?, id? }.
function classify(text) {
    if (text === '2') return { kind: 'ping' };
    if (text === '3') return { kind: 'pong' };
    if (text[0] !== '4') return { kind: 'other' };
    // Socket.IO: <type>[<attachments>-][/<nsp>,][<id>]<json>
    const type = text[1];
    if (type !== '2' && type !== '3') return { kind: 'other' };
    let at = 2;
    if (text[at] === '/') {
        const comma = text.indexOf(',', at);
        if (comma < 0) return { kind: 'other' };
        at = comma + 1;
    }
    let digits = '';
    while (at < text.length && text[at] >= '0' && text[at] <= '9') digits += text[at++];
    const id = digits === '' ? null : Number(digits);
    if (type === '3') return { kind: 'ack', id };
    let args;
    try {
        args = JSON.parse(text.slice(at));
    } catch {
        return { kind: 'other' };
    }
    const name = Array.isArray(args) && typeof args[0] === 'string' ? args[0] : null;
    return { kind: 'event', name, id };
}

// Splits one direction of a connection into units (the HTTP head, then whole WebSocket frames;
// a fragmented message is held until its last fragment) and decides for each whether it passes.
// `emit(buffer)` receives what passes, byte for byte as it came.
class FrameFilter {
    constructor({ side, link, emit }) {
        this.side = side; // 'client' (client to server) or 'server'
        this.link = link;
        this.emit = emit;
        this.mode = 'head';
        this.buffer = Buffer.alloc(0);
        this.fragments = null; // { opcode, frames: [{ frame, control }], payloads } of a message in pieces
        this.skip = 0; // bytes of an oversized frame still to pass unread
    }

    push(chunk) {
        if (this.mode === 'raw') {
            this.emit(chunk);
            return;
        }
        if (this.skip > 0) {
            const n = Math.min(this.skip, chunk.length);
            this.skip -= n;
            this.emit(chunk.subarray(0, n));
            chunk = chunk.subarray(n);
            if (chunk.length === 0) return;
        }
        this.buffer = this.buffer.length === 0 ? chunk : Buffer.concat([this.buffer, chunk]);
        if (this.mode === 'head') this.readHead();
        if (this.mode === 'frames') this.readFrames();
    }

    readHead() {
        const end = this.buffer.indexOf('\r\n\r\n');
        if (end < 0) {
            if (this.buffer.length > kMaxHeadBytes) this.passRaw();
            return;
        }
        const head = this.buffer.subarray(0, end + 4);
        const text = head.toString('latin1');
        this.buffer = this.buffer.subarray(end + 4);
        this.emit(head);
        if (this.side === 'client') {
            // The client's bytes after an upgrade request are frames; after anything else, HTTP.
            this.mode = /^upgrade:\s*websocket\s*$/im.test(text) ? 'frames' : 'raw';
        } else {
            this.mode = /^HTTP\/1\.1 101 /.test(text) ? 'frames' : 'raw';
        }
        if (this.mode === 'raw') this.passRaw();
    }

    passRaw() {
        this.mode = 'raw';
        const rest = this.buffer;
        this.buffer = Buffer.alloc(0);
        if (rest.length > 0) this.emit(rest);
    }

    readFrames() {
        for (;;) {
            const header = frameHeader(this.buffer);
            if (header === null) return;
            if (header.total > kMaxInspectedBytes) {
                this.flushFragments();
                const n = Math.min(header.total, this.buffer.length);
                this.emit(this.buffer.subarray(0, n));
                this.skip = header.total - n;
                this.buffer = this.buffer.subarray(n);
                continue;
            }
            if (this.buffer.length < header.total) return;
            const frame = this.buffer.subarray(0, header.total);
            this.buffer = this.buffer.subarray(header.total);
            this.onFrame(frame, header);
        }
    }

    onFrame(frame, header) {
        // Control frames (close, WebSocket ping and pong) may come between fragments; they pass,
        // in their place among the fragments when the message passes too.
        if (header.opcode >= 0x8) {
            if (this.fragments === null) this.emit(frame);
            else this.fragments.frames.push({ frame, control: true });
            return;
        }
        // A compressed message cannot be read here; it passes.
        if (header.opcode !== 0x0 && header.rsv !== 0) {
            this.flushFragments();
            this.emit(frame);
            return;
        }
        if (header.opcode === 0x0) {
            if (this.fragments === null) {
                this.emit(frame);
                return;
            }
            this.fragments.frames.push({ frame, control: false });
            this.fragments.payloads.push(payloadOf(frame, header));
            if (header.fin) this.finishMessage();
            return;
        }
        if (!header.fin) {
            this.flushFragments();
            this.fragments = { opcode: header.opcode, frames: [{ frame, control: false }], payloads: [payloadOf(frame, header)] };
            return;
        }
        if (header.opcode !== 0x1) {
            this.emit(frame);
            return;
        }
        if (this.passes(payloadOf(frame, header).toString('utf8'))) this.emit(frame);
    }

    finishMessage() {
        const { opcode, frames, payloads } = this.fragments;
        this.fragments = null;
        const passes = opcode !== 0x1 || this.passes(Buffer.concat(payloads).toString('utf8'));
        for (const { frame, control } of frames) {
            if (passes || control) this.emit(frame);
        }
    }

    flushFragments() {
        if (this.fragments === null) return;
        for (const { frame } of this.fragments.frames) this.emit(frame);
        this.fragments = null;
    }

    // Whether a text message passes; keeps count of the client's "ping" emits either way, so an
    // ack that comes during a mute is known for what it answers.
    passes(text) {
        const packet = classify(text);
        const muted = this.link.proxy.muted();
        if (packet.kind === 'event' && packet.name === 'ping' && this.side === 'client' && packet.id !== null) {
            this.link.pingAcks.add(packet.id);
            return true;
        }
        if (packet.kind === 'ack' && this.side === 'server' && this.link.pingAcks.has(packet.id)) {
            this.link.pingAcks.delete(packet.id);
            return !this.link.proxy.drop('ping_ack', muted);
        }
        if (packet.kind === 'ping' || packet.kind === 'pong') return !this.link.proxy.drop(packet.kind, muted);
        if (packet.kind === 'event' && packet.name === 'pong') return !this.link.proxy.drop('pong_event', muted);
        return true;
    }
}

// ---- forwarding -----------------------------------------------------------------------------

// One direction of a connection: what passed the filter, queued with the time it may leave.
class Pipe {
    constructor({ proxy, source, target }) {
        this.proxy = proxy;
        this.source = source;
        this.target = target;
        this.queue = [];
        this.timer = null;
        this.ended = false;
    }

    add(buffer) {
        this.queue.push({ buffer: Buffer.from(buffer), due: Date.now() + this.proxy.delayMs });
        this.flush();
    }

    end() {
        this.ended = true;
        this.flush();
    }

    flush() {
        if (this.timer !== null) {
            clearTimeout(this.timer);
            this.timer = null;
        }
        if (this.proxy.stalled()) return;
        const now = Date.now();
        while (this.queue.length > 0 && this.queue[0].due <= now) {
            const { buffer } = this.queue.shift();
            if (!this.target.destroyed) this.target.write(buffer);
        }
        if (this.queue.length > 0) {
            this.timer = setTimeout(() => this.flush(), this.queue[0].due - now);
            return;
        }
        if (this.ended && !this.target.destroyed) this.target.end();
    }

    drop() {
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = null;
        this.queue.length = 0;
    }
}

class Link {
    constructor(proxy, client) {
        this.proxy = proxy;
        this.client = client;
        this.server = net.connect({ host: kHost, port: proxy.upstreamPort, allowHalfOpen: true });
        // Ack ids of the client's "ping" events not answered yet.
        this.pingAcks = new Set();
        this.up = new Pipe({ proxy, source: client, target: this.server });
        this.down = new Pipe({ proxy, source: this.server, target: client });
        const upFilter = new FrameFilter({ side: 'client', link: this, emit: (b) => this.up.add(b) });
        const downFilter = new FrameFilter({ side: 'server', link: this, emit: (b) => this.down.add(b) });
        client.on('data', (chunk) => upFilter.push(chunk));
        this.server.on('data', (chunk) => downFilter.push(chunk));
        client.on('end', () => this.up.end());
        this.server.on('end', () => this.down.end());
        // A side that fails takes the other with it once what was queued for it has left.
        client.on('error', () => this.close());
        this.server.on('error', () => this.close());
        client.on('close', () => this.closeAfter(this.up));
        this.server.on('close', () => this.closeAfter(this.down));
    }

    closeAfter(pipe) {
        pipe.end();
        if (pipe.queue.length === 0) {
            this.close();
            return;
        }
        const check = setInterval(() => {
            if (pipe.queue.length === 0 || pipe.target.destroyed) {
                clearInterval(check);
                this.close();
            }
        }, 10);
    }

    close() {
        this.up.drop();
        this.down.drop();
        this.client.destroy();
        this.server.destroy();
        this.proxy.links.delete(this);
    }
}

class FaultProxy {
    constructor({ upstreamPort }) {
        this.upstreamPort = upstreamPort;
        this.links = new Set();
        this.delayMs = 0;
        this.cutUntil = 0;
        this.stallUntil = 0;
        this.muteUntil = 0;
        this.dropped = { ping: 0, pong: 0, pong_event: 0, ping_ack: 0 };
        this.refused = 0;
        this.server = net.createServer({ allowHalfOpen: true }, (socket) => this.accept(socket));
    }

    listen(port) {
        return new Promise((resolve, reject) => {
            this.server.once('error', reject);
            this.server.listen(port, kHost, () => resolve(this.server.address().port));
        });
    }

    accept(socket) {
        if (Date.now() < this.cutUntil) {
            ++this.refused;
            socket.destroy();
            return;
        }
        socket.setNoDelay(true);
        const link = new Link(this, socket);
        link.server.setNoDelay(true);
        this.links.add(link);
    }

    stalled() {
        return Date.now() < this.stallUntil;
    }

    muted() {
        return Date.now() < this.muteUntil;
    }

    // Counts a heartbeat packet dropped; tells whether it is.
    drop(kind, muted) {
        if (muted) ++this.dropped[kind];
        return muted;
    }

    after(ms) {
        return new Promise((resolve) => setTimeout(resolve, ms));
    }

    async cut(ms) {
        this.cutUntil = Date.now() + ms;
        const closed = this.links.size;
        for (const link of [...this.links]) link.close();
        this.refused = 0;
        await this.after(ms);
        return { closed, refused: this.refused };
    }

    async stall(ms) {
        const from = Date.now();
        this.stallUntil = from + ms;
        await this.after(ms);
        for (const link of this.links) {
            link.up.flush();
            link.down.flush();
        }
        return { from };
    }

    async mute(ms) {
        this.dropped = { ping: 0, pong: 0, pong_event: 0, ping_ack: 0 };
        this.muteUntil = Date.now() + ms;
        await this.after(ms);
        return { dropped: { ...this.dropped } };
    }

    async run(line) {
        const [name, value, ...rest] = line.trim().split(/\s+/);
        const number = Number(value);
        if (rest.length > 0 || !/^[0-9]+$/.test(value ?? '') || !Number.isSafeInteger(number)) {
            return { command: name, error: 'expected one whole number' };
        }
        let result;
        switch (name) {
            case 'cut':
                result = await this.cut(number);
                break;
            case 'stall':
                result = await this.stall(number);
                break;
            case 'delay':
                this.delayMs = number;
                result = {};
                break;
            case 'mute-heartbeat':
                result = await this.mute(number);
                break;
            case 'upstream':
                if (number < 1 || number > 65535) return { command: name, error: 'not a port' };
                this.upstreamPort = number;
                result = {};
                break;
            default:
                return { command: name, error: 'unknown command' };
        }
        return { command: name, value: number, ok: true, ...result, ms: Date.now() };
    }

    close() {
        for (const link of [...this.links]) link.close();
        this.server.close();
    }
}

function parseArgs(argv) {
    const options = { port: 0, upstream: null };
    for (let i = 0; i < argv.length; i += 2) {
        const value = Number(argv[i + 1]);
        if (!Number.isInteger(value) || value < 0 || value > 65535) throw new Error(`bad value for ${argv[i]}`);
        if (argv[i] === '--port') options.port = value;
        else if (argv[i] === '--upstream') options.upstream = value;
        else throw new Error(`unknown switch ${argv[i]}`);
    }
    if (!options.upstream) throw new Error('--upstream PORT is required');
    return options;
}

async function main() {
    let options;
    try {
        options = parseArgs(process.argv.slice(2));
    } catch (error) {
        process.stderr.write(`fault-proxy: ${error.message}\nusage: fault-proxy.js --upstream PORT [--port 0]\n`);
        process.exit(2);
    }
    const proxy = new FaultProxy({ upstreamPort: options.upstream });
    const port = await proxy.listen(options.port);
    process.stdout.write(`fault-proxy listening on ${kHost}:${port}\n`);
    const input = readline.createInterface({ input: process.stdin });
    input.on('line', (line) => {
        if (line.trim() === '') return;
        void proxy.run(line).then((answer) => process.stdout.write(`${JSON.stringify(answer)}\n`));
    });
    input.on('close', () => {
        proxy.close();
        process.exit(0);
    });
}

if (require.main === module) void main();

module.exports = { FaultProxy, classify, frameHeader };
