// The same two measurements as vexo_net_bench, made with the official socket.io client:
// emit-to-ack round trip (median, p99) and server-to-client events per second.
// Usage: node js_client_bench.js URL   (run from the repository root; packages from devserver/)
'use strict';

const path = require('path');
const { io } = require(path.join(__dirname, '..', '..', 'devserver', 'node_modules', 'socket.io-client'));

const url = process.argv[2];
const socket = io(url, { transports: ['websocket'], reconnection: false });

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.round(p * (sorted.length - 1)))];
}

function roundTrip(payload) {
  return new Promise((resolve) => {
    const start = process.hrtime.bigint();
    socket.emit('echo', payload, () => resolve(Number(process.hrtime.bigint() - start) / 1000));
  });
}

function pushRound(count) {
  return new Promise((resolve) => {
    let delivered = 0;
    const start = process.hrtime.bigint();
    const onTick = (payload) => {
      if (payload && typeof payload === 'object') delivered++;
      if (delivered === count) {
        socket.off('tick', onTick);
        resolve(Number(process.hrtime.bigint() - start) / 1e9);
      }
    };
    socket.on('tick', onTick);
    socket.emit('push', { event: 'tick', args: [{ room: '4021', position: 2 }], count });
  });
}

socket.on('connect', async () => {
  for (let i = 0; i < 200; i++) await roundTrip({ i });
  const micros = [];
  for (let i = 0; i < 5000; i++) micros.push(await roundTrip({ token: 'abcdef', room: '4021' }));
  let seconds = 0;
  let total = 0;
  for (let round = 0; round < 5; round++) {
    seconds += await pushRound(20000);
    total += 20000;
  }
  console.log(JSON.stringify({
    client: 'socket.io-client',
    median_us: percentile(micros, 0.5),
    p99_us: percentile(micros, 0.99),
    events_per_s: total / seconds,
  }));
  socket.close();
  process.exit(0);
});
socket.on('connect_error', (err) => {
  console.error('connect_error', err.message);
  process.exit(1);
});
