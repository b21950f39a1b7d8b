// Raw Engine.IO/Socket.IO peer for the client's ordering tests: it answers the namespace CONNECT
// in ways the socket.io server never does (events before "40{sid}", several packets in one TCP
// write, a refusal or a close after early events). The case is chosen by the query parameter
// "case" of the websocket URL.
// Usage: node rawpeer.js [--port 0]. Prints "PORT <n>" on stdout once it listens.
'use strict';

const http = require('http');
const { WebSocketServer } = require('ws');

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(option('port', '0'));

const OPEN = '0' + JSON.stringify({
  sid: 'raw-engine-sid',
  upgrades: [],
  pingInterval: 25000,
  pingTimeout: 20000,
  maxPayload: 1000000,
});
const CONNECTED = '40' + JSON.stringify({ sid: 'raw-socket-sid' });

function event(name, n, ackId) {
  return '42' + (ackId === undefined ? '' : String(ackId)) + JSON.stringify([name, { n }]);
}

// One unmasked websocket text frame (server to client), built by hand so that several frames can
// leave in one write and reach the client in one read.
function textFrame(text) {
  const payload = Buffer.from(text, 'utf8');
  let header;
  if (payload.length < 126) {
    header = Buffer.from([0x81, payload.length]);
  } else if (payload.length < 65536) {
    header = Buffer.alloc(4);
    header[0] = 0x81;
    header[1] = 126;
    header.writeUInt16BE(payload.length, 2);
  } else {
    header = Buffer.alloc(10);
    header[0] = 0x81;
    header[1] = 127;
    header.writeBigUInt64BE(BigInt(payload.length), 2);
  }
  return Buffer.concat([header, payload]);
}

function sendTogether(ws, texts) {
  ws._socket.write(Buffer.concat(texts.map(textFrame)));
}

function sendApart(ws, texts) {
  for (const text of texts) ws.send(text);
}

// What the peer sends once the client has sent its CONNECT, per case.
const answers = {
  // Events (one asking for an ack) before the CONNECT answer, each in a frame of its own, then a
  // later event.
  early: (ws) => sendApart(ws, [event('early', 0), event('early', 1, 7), CONNECTED, event('late', 2)]),
  // The same packets in one write.
  together: (ws) => sendTogether(ws, [event('early', 0), event('early', 1, 7), CONNECTED, event('late', 2)]),
  // The CONNECT answer and the first event in one write.
  connect_then_event: (ws) => sendTogether(ws, [CONNECTED, event('late', 0), event('late', 1)]),
  // Early events, then a refusal.
  refused: (ws) => sendApart(ws, [event('early', 0), '44' + JSON.stringify({ message: 'refused' })]),
  // Early events, then the connection ends.
  close: (ws) => {
    sendApart(ws, [event('early', 0)]);
    ws.close();
  },
  // More early events than the client keeps.
  overflow: (ws) => {
    const texts = [];
    for (let i = 0; i < 1001; i++) texts.push(event('early', i));
    texts.push(CONNECTED);
    sendTogether(ws, texts);
  },
};

const server = http.createServer((req, res) => {
  res.writeHead(404);
  res.end();
});
const wss = new WebSocketServer({ server });

wss.on('connection', (ws, req) => {
  const query = new URL(req.url, 'http://localhost').searchParams;
  const answer = answers[query.get('case')] || answers.early;
  // Early events may come even before the client has sent its CONNECT.
  if (query.get('before_connect') === '1') sendTogether(ws, [OPEN, event('first', -1)]);
  else ws.send(OPEN);
  ws.on('message', (data) => {
    const text = data.toString();
    if (text.startsWith('40')) answer(ws);
    else if (text === '2') ws.send('3');
  });
});

server.listen(port, '127.0.0.1', () => {
  process.stdout.write('PORT ' + server.address().port + '\n');
});

process.on('SIGTERM', () => process.exit(0));
