'use strict';
// The HTTP API under /api/ on express: body limits and decoding, the routers of each
// subsystem, and every failure answered as an envelope (never an HTML page).

const express = require('express');
const multer = require('multer');

const { accountRoutes } = require('./account');
const { send } = require('./envelope');
const { shellRoutes } = require('./shell');
const { tournamentRoutes } = require('./tournaments');

const kMaxBodyBytes = 64 * 1024;
const kMaxUploadBytes = 2 * 1024 * 1024;

function mediaType(req) {
    return (req.headers['content-type'] || '').split(';')[0].trim().toLowerCase();
}

const isForm = (req) => {
    const type = mediaType(req);
    return type === '' || type === 'application/x-www-form-urlencoded';
};

// Request bodies become `req.fields`, a plain object of text fields: a URL-encoded form (the
// first occurrence of a repeated field wins, so it cannot override a checked one), or a JSON
// object whose values are all text.
function readFields(req, res, next) {
    const fields = Object.create(null);
    const body = req.body;
    if (req._body && isForm(req)) {
        for (const [key, value] of Object.entries(body)) fields[key] = Array.isArray(value) ? value[0] : value;
    } else if (req._body && mediaType(req) === 'application/json') {
        if (body === null || typeof body !== 'object' || Array.isArray(body)) {
            send(res, 400, 0, 'The request body must be an object of fields');
            return;
        }
        for (const [key, value] of Object.entries(body)) {
            if (typeof value !== 'string') {
                send(res, 400, 0, `Field "${key}" must be text`);
                return;
            }
            fields[key] = value;
        }
    } else if (mediaType(req) === 'multipart/form-data') {
        // Read by the upload middleware of the paths that take a file (oneFile).
    } else if (hasBody(req)) {
        send(res, 415, 0, `Unsupported content type ${mediaType(req)}`);
        return;
    }
    const bad = badField(fields);
    if (bad !== null) {
        refuseBadField(res, bad);
        return;
    }
    req.fields = fields;
    next();
}

// Control characters (C0, DEL, C1) and halves of surrogate pairs: no field of the API takes
// them, and the database refuses them.
const kControl = /[\u0000-\u001f\u007f-\u009f]/;

// The field whose name or text no field may hold, or null.
function badField(fields) {
    for (const [key, value] of Object.entries(fields)) {
        for (const text of [key, value]) {
            if (typeof text === 'string' && (kControl.test(text) || !text.isWellFormed())) return key;
        }
    }
    return null;
}

function refuseBadField(res, key) {
    send(res, 200, 0, `Field "${key.replace(kControl, '?')}" must not contain control characters`);
}

function hasBody(req) {
    return req.headers['transfer-encoding'] !== undefined || Number(req.headers['content-length'] || 0) > 0;
}

// Picture uploads (for the paths that take one): kept in memory, one file of limited size.
const upload = multer({
    storage: multer.memoryStorage(),
    limits: { fileSize: kMaxUploadBytes, files: 1, fields: 50, fieldSize: kMaxBodyBytes, parts: 60 },
});

// Middleware for a multipart path with one file in `field` (req.file); its text fields join
// req.fields under the same rules as a form's.
function oneFile(field) {
    return [
        upload.single(field),
        (req, res, next) => {
            for (const [key, value] of Object.entries(req.body || {})) {
                if (!(key in req.fields)) req.fields[key] = Array.isArray(value) ? value[0] : value;
            }
            const bad = badField(req.fields);
            if (bad !== null) {
                refuseBadField(res, bad);
                return;
            }
            next();
        },
    ];
}

// Status and message of a failure met before a route answered.
function describeError(err) {
    if (err instanceof multer.MulterError) {
        const tooLarge = [
            'LIMIT_FILE_SIZE',
            'LIMIT_FIELD_VALUE',
            'LIMIT_PART_COUNT',
            'LIMIT_FIELD_COUNT',
            'LIMIT_FILE_COUNT',
        ];
        return { code: tooLarge.includes(err.code) ? 413 : 400, message: `Upload refused: ${err.message}` };
    }
    const code = err && (err.status || err.statusCode);
    if (Number.isInteger(code) && code >= 400 && code < 500) {
        const messages = {
            'entity.too.large': 'Request too large',
            'parameters.too.many': 'Request too large',
            'entity.parse.failed': 'The request body is not valid JSON',
            'encoding.unsupported': 'Unsupported content encoding',
            'charset.unsupported': 'Unsupported character set',
        };
        return { code, message: messages[err.type] || 'Bad request' };
    }
    return null;
}

function createApp({ db, options, clock, log, otpSink, endSession }) {
    const app = express();
    app.disable('x-powered-by');
    app.disable('etag');
    app.set('trust proxy', false);

    const api = express.Router();
    api.use(express.urlencoded({ extended: false, limit: kMaxBodyBytes, parameterLimit: 100, type: isForm }));
    api.use(express.json({ limit: kMaxBodyBytes, strict: true, type: 'application/json' }));
    api.use(readFields);
    api.use(shellRoutes({ options, log }));
    api.use(accountRoutes({ db, options, clock, log, otpSink, endSession }));
    api.use(tournamentRoutes({ db, clock, log }));
    app.use('/api', api);

    app.use((req, res) => {
        log(`${req.method} ${req.path} -> HTTP 404`);
        send(res, 404, 0, `Unknown path ${req.path}`);
    });
    app.use(answerErrors(log));
    return app;
}

// The last handler of an app: a failure as an envelope, 4xx for what the request did wrong,
// 500 (with the details in the log only) for the server's own faults.
function answerErrors(log) {
    // express knows an error handler by its four parameters.
    // eslint-disable-next-line no-unused-vars
    return (err, req, res, next) => {
        const known = describeError(err);
        if (known) {
            log(`${req.method} ${req.path} -> HTTP ${known.code} ${known.message}`);
            send(res, known.code, 0, known.message);
            return;
        }
        log(`${req.method} ${req.path} -> failed: ${(err && err.stack) || err}`);
        if (res.headersSent) {
            res.end();
            return;
        }
        send(res, 500, 0, 'Something went wrong on the server');
    };
}

module.exports = { createApp, readFields, oneFile, answerErrors, kMaxBodyBytes, kMaxUploadBytes };
