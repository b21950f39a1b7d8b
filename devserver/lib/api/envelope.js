'use strict';
// The answer envelope, whose members always come in the order "status", "message", "data".

const { Refusal } = require('../refusal');

function envelope(status, message, data = {}) {
    // Object literal order is the JSON member order; the client reads "data" as the third member.
    return JSON.stringify({ status, message, data });
}

function send(res, httpCode, status, message, data) {
    res.status(httpCode).set({ 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
    res.send(envelope(status, message, data));
}

function ok(message, data = {}) {
    return { status: 1, message, data };
}

// An express handler from an async function of the request's fields: its answer, or its
// Refusal, goes out with HTTP 200; any other failure goes to the error handler.
function route(work, log) {
    return async (req, res, next) => {
        try {
            const answer = await work(req.fields, req);
            log(`${req.method} ${req.originalUrl} -> ${answer.status}`);
            send(res, 200, answer.status, answer.message, answer.data);
        } catch (err) {
            if (err instanceof Refusal) {
                log(`${req.method} ${req.originalUrl} -> ${err.status}`);
                send(res, 200, err.status, err.message, {});
                return;
            }
            next(err);
        }
    };
}

// For the methods a known path does not take.
function methodNotAllowed(req, res) {
    send(res, 405, 0, `Method ${req.method} is not allowed here`);
}

module.exports = { envelope, send, ok, route, methodNotAllowed };
