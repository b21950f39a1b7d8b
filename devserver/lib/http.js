'use strict';
// The API's transport: request bodies with a size limit, form decoding and the answer
// envelope, whose members always come in the order "status", "message", "data".

const kMaxBodyBytes = 64 * 1024;

class HttpError extends Error {
    constructor(code, message) {
        super(message);
        this.code = code;
    }
}

function envelope(status, message, data = {}) {
    // Object literal order is the JSON member order; the client reads "data" as the third member.
    return JSON.stringify({ status, message, data });
}

function send(res, httpCode, status, message, data) {
    const body = envelope(status, message, data);
    res.writeHead(httpCode, {
        'Content-Type': 'application/json; charset=utf-8',
        'Content-Length': Buffer.byteLength(body),
        'Cache-Control': 'no-store',
    });
    res.end(body);
}

function readBody(req, limit = kMaxBodyBytes) {
    return new Promise((resolve, reject) => {
        const declared = Number(req.headers['content-length']);
        if (Number.isFinite(declared) && declared > limit) {
            reject(new HttpError(413, 'Request too large'));
            req.resume();
            return;
        }
        const chunks = [];
        let size = 0;
        let failed = false;
        req.on('data', (chunk) => {
            if (failed) return;
            size += chunk.length;
            if (size > limit) {
                failed = true;
                reject(new HttpError(413, 'Request too large'));
                return;
            }
            chunks.push(chunk);
        });
        req.on('end', () => {
            if (!failed) resolve(Buffer.concat(chunks));
        });
        req.on('error', (err) => {
            if (!failed) reject(err);
        });
    });
}

// Decodes a form post into a plain object of text fields. JSON bodies are accepted too,
// but only as an object of text values: a form field is always text.
function parseFields(contentType, body) {
    const type = (contentType || '').split(';')[0].trim().toLowerCase();
    const text = body.toString('utf8');
    if (body.length === 0) return {};
    if (type === 'application/x-www-form-urlencoded' || type === '') {
        const fields = {};
        for (const [key, value] of new URLSearchParams(text)) {
            // The first occurrence wins; a repeated field cannot override a checked one.
            if (!Object.prototype.hasOwnProperty.call(fields, key)) fields[key] = value;
        }
        return fields;
    }
    if (type === 'application/json') {
        let parsed;
        try {
            parsed = JSON.parse(text);
        } catch {
            throw new HttpError(400, 'The request body is not valid JSON');
        }
        if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
            throw new HttpError(400, 'The request body must be an object of fields');
        }
        for (const [key, value] of Object.entries(parsed)) {
            if (typeof value !== 'string') throw new HttpError(400, `Field "${key}" must be text`);
        }
        return { ...parsed };
    }
    throw new HttpError(415, `Unsupported content type ${type}`);
}

module.exports = { HttpError, envelope, send, readBody, parseFields, kMaxBodyBytes };
