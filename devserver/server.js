'use strict';
// Reference back end of Vexo Vadu: the HTTP API under /api/ (and the realtime game
// server on the same port). A development server and test fixture, not a product.
//   node server.js --port PORT --data DIR [--time-scale K]

const http = require('node:http');

const { createApi } = require('./lib/api');
const { parseArgs } = require('./lib/args');
const { createClock } = require('./lib/clock');
const { HttpError, readBody, parseFields, send } = require('./lib/http');
const { attachRealtime } = require('./lib/realtime');
const { Store } = require('./lib/store');

const kApiPrefix = '/api/';

function createServer(options, { log = console.log, otpLog = console.log } = {}) {
    const store = new Store(options.data);
    const clock = createClock(options.timeScale);
    const api = createApi({ store, options, clock, log, otpLog });

    const server = http.createServer(async (req, res) => {
        let path;
        try {
            path = new URL(req.url, 'http://localhost').pathname;
        } catch {
            send(res, 400, 0, 'Bad request path');
            return;
        }
        try {
            if (!path.startsWith(kApiPrefix)) throw new HttpError(404, `Unknown path ${path}`);
            const body = req.method === 'GET' || req.method === 'HEAD' ? Buffer.alloc(0) : await readBody(req);
            const fields = parseFields(req.headers['content-type'], body);
            const answer = api.handle(req.method, path.slice(kApiPrefix.length), fields);
            log(`${req.method} ${path} -> ${answer.status}`);
            send(res, 200, answer.status, answer.message, answer.data);
        } catch (err) {
            if (err instanceof HttpError) {
                log(`${req.method} ${path} -> HTTP ${err.code} ${err.message}`);
                send(res, err.code, 0, err.message);
                return;
            }
            log(`${req.method} ${path} -> failed: ${err.stack || err}`);
            if (!res.headersSent) send(res, 500, 0, 'Something went wrong on the server');
        }
    });
    server.on('clientError', (err, socket) => {
        if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
    });
    const realtime = attachRealtime({
        server,
        clock,
        options,
        log,
        accounts: { userForToken: async (token) => store.userForToken(token) },
        wallet: {
            balances: async (userId) => {
                const user = store.userById(userId);
                return { depositPaise: user?.main_wallet_paise ?? 0, winningsPaise: user?.win_wallet_paise ?? 0 };
            },
        },
    });
    return { server, store, clock, api, realtime };
}

function main(argv) {
    let options;
    try {
        options = parseArgs(argv);
    } catch (err) {
        console.error(`devserver: ${err.message}`);
        console.error('usage: node server.js --port PORT --data DIR [--time-scale K]');
        process.exit(2);
    }
    const { server, realtime } = createServer(options);
    server.on('error', (err) => {
        console.error(`devserver: ${err.message}`);
        process.exit(1);
    });
    server.listen(options.port, options.host, () => {
        const { port } = server.address();
        console.log(`devserver listening on http://${options.host}:${port}/api/ (data ${options.data})`);
    });
    // Idle keep-alive connections close at once; a request still running gets a second, then
    // its connection is cut too.
    const stop = async () => {
        await realtime.close();
        server.close(() => process.exit(0));
        server.closeIdleConnections();
        setTimeout(() => server.closeAllConnections(), 1000).unref();
    };
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
}

if (require.main === module) main(process.argv.slice(2));

module.exports = { createServer };
