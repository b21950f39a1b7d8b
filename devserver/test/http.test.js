'use strict';
const assert = require('node:assert/strict');
const http = require('node:http');
const { test } = require('node:test');
const express = require('express');

const { answerErrors, oneFile, readFields, kMaxUploadBytes } = require('../lib/api');
const { call, startInProcess } = require('../testkit/helpers');

test('a fault of the server answers 500 with an envelope and keeps the details in its log', async () => {
    const server = await startInProcess();
    const query = server.db.query;
    try {
        server.db.query = async () => {
            throw new Error('disk on fire');
        };
        const res = await fetch(`${server.base}auto-login`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
            body: 'token=abc',
        });
        assert.equal(res.status, 500);
        const answer = JSON.parse(await res.text());
        assert.deepEqual(Object.keys(answer), ['status', 'message', 'data']);
        assert.equal(answer.status, 0);
        assert.doesNotMatch(answer.message, /disk on fire/);
        assert.ok(server.lines.some((line) => line.includes('disk on fire')));
        server.db.query = query;
        assert.equal((await call(server.base, 'auto-login', { token: 'abc' })).status, 3, 'the next request is served');
    } finally {
        server.db.query = query;
        await server.stop();
    }
});

test('an upload path takes one file of limited size with its text fields', async () => {
    const app = express();
    app.post('/up', readFields, oneFile('picture'), (req, res) => {
        res.json({ fields: { ...req.fields }, size: req.file ? req.file.size : -1 });
    });
    app.use(answerErrors(() => {}));
    const server = http.createServer(app);
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${server.address().port}/up`;
    const upload = (parts) => {
        const form = new FormData();
        for (const part of parts) form.append(...part);
        return fetch(url, { method: 'POST', body: form });
    };
    try {
        const small = await upload([
            ['token', 'abc'],
            ['picture', new Blob([Buffer.alloc(1000)]), 'me.png'],
        ]);
        assert.equal(small.status, 200);
        assert.deepEqual(await small.json(), { fields: { token: 'abc' }, size: 1000 });

        const cases = [
            {
                name: 'file too large',
                parts: [['picture', new Blob([Buffer.alloc(kMaxUploadBytes + 1)]), 'big.png']],
                http: 413,
            },
            {
                name: 'two files',
                parts: [
                    ['picture', new Blob([Buffer.alloc(10)]), 'a.png'],
                    ['picture', new Blob([Buffer.alloc(10)]), 'b.png'],
                ],
                http: 413,
            },
            { name: 'file in another field', parts: [['document', new Blob([Buffer.alloc(10)]), 'a.png']], http: 400 },
        ];
        for (const c of cases) {
            const res = await upload(c.parts);
            assert.equal(res.status, c.http, c.name);
            const answer = await res.json();
            assert.deepEqual(Object.keys(answer), ['status', 'message', 'data'], c.name);
            assert.equal(answer.status, 0, c.name);
        }
    } finally {
        await new Promise((resolve) => server.close(resolve));
    }
});
