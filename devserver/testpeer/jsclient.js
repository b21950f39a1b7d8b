// The official socket.io client as a second player in the tests: joins a room and answers every
// "room_said" it receives with "js got <text>". Prints "JOINED" and each event as a JSON line.
// Usage: node jsclient.js URL ROOM
'use strict';

const { io } = require('socket.io-client');

const [url, room] = process.argv.slice(2);
const socket = io(url, { transports: ['websocket'], reconnection: false });

socket.on('connect', () => {
  socket.emit('join_room', { room }, () => process.stdout.write('JOINED\n'));
});
socket.on('room_said', (msg) => {
  process.stdout.write(JSON.stringify({ event: 'room_said', args: [msg] }) + '\n');
  socket.emit('room_say', { room, text: 'js got ' + msg.text });
});
socket.on('connect_error', (err) => {
  process.stdout.write(JSON.stringify({ event: 'connect_error', args: [String(err.message)] }) + '\n');
  process.exit(1);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
