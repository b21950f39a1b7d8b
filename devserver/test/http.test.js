'use strict';
const assert = require('node:assert/strict');
const http = require('node:http');
const { test } = require('node:test');
const express = require('express');

const { answerErrors, oneFile, readFields, kMaxUploadBytes } = require('../lib/api');
const { call, kDevice, signIn, startInProcess } = require('../testkit/helpers');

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

test('a control character or a broken surrogate in a field is refused with a message, never a 500', async () => {
    const server = await startInProcess();
    try {
        const token = (await signIn(server, '9877700001')).token;
        const device = { ...kDevice };
        const cases = [
            { name: 'NUL in a device field', path: 'login-send-otp', fields: { mobile_no: '9877700002', ...device, deviceName: 'pc\u0000' } },
            { name: 'NUL in the number', path: 'login-send-otp', fields: { ...device, mobile_no: '98777\u000000003' } },
            { name: 'NUL in a referral code', path: 'complete-profile', fields: { token, username: 'ctrl_1', referral_code: 'AB\u0000' } },
            { name: 'escape in a token', path: 'auto-login', fields: { token: `${token}\u001b` } },
            { name: 'DEL in a tournament id', path: 'tournaments/join', fields: { token, id: '1\u007f' } },
            { name: 'NUL in a field name', path: 'auto-login', fields: { token, 'x\u0000': '1' } },
            { name: 'lone surrogate in JSON', path: 'login-send-otp', json: `{"mobile_no":"9877700004","device_id":"a\\ud800"}` },
            { name: 'NUL in JSON', path: 'login-send-otp', json: `{"mobile_no":"9877700005","device_id":"a\\u0000"}` },
        ];
        for (const c of cases) {
            const res = await fetch(`${server.base}${c.path}`, {
                method: 'POST',
                headers: { 'Content-Type': c.json ? 'application/json' : 'application/x-www-form-urlencoded' },
                body: c.json ?? new URLSearchParams(c.fields).toString(),
            });
            assert.equal(res.status, 200, c.name);
            const answer = JSON.parse(await res.text());
            assert.equal(answer.status, 0, c.name);
            assert.match(answer.message, /must not contain control characters/, c.name);
        }
        assert.ok(!server.lines.some((line) => /failed:/.test(line)), server.lines.filter((l) => /failed:/.test(l)).join('\n'));
        // Ordinary text is still served.
        assert.equal((await call(server.base, 'auto-login', { token })).status, 1);
    } finally {
        await server.stop();
    }
});
