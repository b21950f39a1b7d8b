// Test peer for the client's network tests: a socket.io 4 server and an HTTP echo on one port.
// Usage: node peer.js [--port 0] [--ping-interval ms] [--ping-timeout ms] [--cert file --key file]
// Prints "PORT <n>" on stdout once it listens.
'use strict';

const fs = require('fs');
const http = require('http');
const https = require('https');
const express = require('express');
const multer = require('multer');
const { Server } = require('socket.io');

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(option('port', '0'));
const pingInterval = Number(option('ping-interval', '300'));
// Quick beats, and a time-out that a busy machine's pauses do not reach.
const pingTimeout = Number(option('ping-timeout', '1500'));
const cert = option('cert', '');
const key = option('key', '');

const app = express();

// Form posts are parsed here from the raw body, so the order of the fields can be checked.
app.post('/echo/form', express.text({ type: '*/*', limit: '10mb' }), (req, res) => {
  const raw = typeof req.body === 'string' ? req.body : '';
  res.json({
    contentType: req.headers['content-type'] || '',
    fields: [...new URLSearchParams(raw).entries()],
    raw,
  });
});

app.post('/echo/multipart', multer({ limits: { fileSize: 10 * 1024 * 1024 } }).any(), (req, res) => {
  res.json({
    fields: Object.entries(req.body || {}),
    files: (req.files || []).map((f) => ({
      field: f.fieldname,
      name: f.originalname,
      type: f.mimetype,
      size: f.size,
      base64: f.buffer.toString('base64'),
    })),
  });
});

app.get('/echo/get', (req, res) => {
  res.json({ method: req.method, url: req.originalUrl, headers: req.headers });
});

// n bytes counting 0..255 over and over, as a picture download stands in.
app.get('/bytes', (req, res) => {
  const n = Math.max(0, Math.min(Number(req.query.n) || 0, 64 * 1024 * 1024));
  const body = Buffer.alloc(n);
  for (let i = 0; i < n; i++) body[i] = i & 0xff;
  res.type('application/octet-stream').send(body);
});

// The same bytes in `chunks` pieces `ms` apart, so a download takes a while; with length=0 the size
// is not announced (chunked transfer).
app.get('/bytes/slow', (req, res) => {
  const n = Math.max(0, Math.min(Number(req.query.n) || 0, 64 * 1024 * 1024));
  const chunks = Math.max(1, Math.min(Number(req.query.chunks) || 1, 1000));
  const ms = Math.max(0, Math.min(Number(req.query.ms) || 0, 1000));
  const body = Buffer.alloc(n);
  for (let i = 0; i < n; i++) body[i] = i & 0xff;
  res.type('application/octet-stream');
  if (req.query.length !== '0') res.set('Content-Length', String(n));
  const step = Math.ceil(n / chunks);
  let sent = 0;
  const next = () => {
    if (sent >= n) return res.end();
    res.write(body.subarray(sent, sent + step));
    sent += step;
    setTimeout(next, ms);
  };
  next();
});

app.get('/status/:code', (req, res) => {
  res.status(Number(req.params.code)).send('status ' + req.params.code);
});

// A redirect to the address in `to`, as a server sending its client elsewhere.
app.get('/redirect', (req, res) => {
  res.redirect(302, String(req.query.to || '/'));
});

app.get('/slow', (req, res) => {
  setTimeout(() => res.send('late'), Number(req.query.ms) || 1000);
});

const server = cert
  ? https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, app)
  : http.createServer(app);

const io = new Server(server, { pingInterval, pingTimeout, transports: ['websocket'] });

// A client that asks to be refused gets a CONNECT_ERROR ("44") with a message and data.
io.use((socket, next) => {
  if (socket.handshake.auth && socket.handshake.auth.refuse) {
    const err = new Error('refused');
    err.data = { reason: String(socket.handshake.auth.refuse) };
    return next(err);
  }
  next();
});

io.on('connection', (socket) => {
  // Every argument back, as the ack's arguments.
  socket.on('echo', (...args) => {
    const ack = typeof args[args.length - 1] === 'function' ? args.pop() : null;
    if (ack) ack(...args);
  });

  // {event, args, count, numbered}: the server pushes `count` copies of the event to this socket;
  // numbered ones carry {n: 0, 1, ...} as their only argument instead of `args`.
  socket.on('push', (request, ack) => {
    const count = Number(request.count) || 1;
    for (let i = 0; i < count; i++) {
      if (request.numbered) socket.emit(request.event, { n: i });
      else socket.emit(request.event, ...(request.args || []));
    }
    if (typeof ack === 'function') ack({ pushed: count });
  });

  socket.on('join_room', (request, ack) => {
    socket.join(request.room);
    if (typeof ack === 'function') ack({ status: 1 });
  });

  socket.on('room_say', (request) => {
    socket.to(request.room).emit('room_said', { room: request.room, text: request.text, from: socket.id });
  });

  // The server ends the socket.io session ("41"); the client must not come back on its own.
  socket.on('kick', () => socket.disconnect(true));

  // The server closes the engine connection; the client should reconnect.
  socket.on('drop', () => socket.conn.close());

  // The whole server stops for `ms`: no pings, no answers, as a hung server does.
  socket.on('freeze', (request, ack) => {
    if (typeof ack === 'function') ack({ status: 1 });
    setTimeout(() => {
      const end = Date.now() + (Number(request.ms) || 1000);
      while (Date.now() < end) { /* hung on purpose */ }
    }, 20);
  });

  // Raw websocket text frames, for malformed input; `frames` go out in order.
  socket.on('raw', (request, ack) => {
    const ws = socket.conn.transport && socket.conn.transport.socket;
    for (const frame of request.frames || []) ws.send(frame);
    if (typeof ack === 'function') ack({ status: 1 });
  });

  // An event with a string of `bytes` characters.
  socket.on('big', (request) => socket.emit('big', 'x'.repeat(Number(request.bytes) || 0)));

  // The server asks the client for an ack; the client sends none, and nothing breaks.
  socket.on('ask', () => socket.emit('asked', { status: 1 }, () => {}));
});

server.listen(port, '127.0.0.1', () => {
  process.stdout.write('PORT ' + server.address().port + '\n');
});

process.on('SIGTERM', () => process.exit(0));
