'use strict';
// Starts the reference back end as its own process on a free port with a fresh data
// folder, and collects the one-time passwords it prints.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const kServer = path.join(__dirname, '..', 'server.js');

function freshDataDir() {
    return fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-devserver-'));
}

async function startServer({ data = freshDataDir(), args = [] } = {}) {
    const child = spawn(process.execPath, [kServer, '--port', '0', '--data', data, ...args], {
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    const otps = [];
    let output = '';
    const base = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`server did not start:\n${output}`)), 10000);
        child.stdout.setEncoding('utf8');
        child.stderr.setEncoding('utf8');
        child.stderr.on('data', (text) => (output += text));
        child.stdout.on('data', (text) => {
            output += text;
            for (const line of text.split('\n')) {
                const otp = /^OTP (\S+) (\d{6})$/.exec(line);
                if (otp) otps.push({ mobile: otp[1], code: otp[2] });
                const listening = /listening on (http:\/\/\S+\/api\/)/.exec(line);
                if (listening) {
                    clearTimeout(timer);
                    resolve(listening[1]);
                }
            }
        });
        child.on('exit', (code) => reject(new Error(`server exited with ${code}:\n${output}`)));
    });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    return {
        base,
        data,
        otps,
        output: () => output,
        // The newest code printed for the number, waiting briefly for the console line to
        // arrive (it travels on another pipe than the answer). `count` codes must be there.
        async lastOtp(mobile, count = 1) {
            for (let i = 0; i < 200; i++) {
                const found = otps.filter((o) => o.mobile === mobile);
                if (found.length >= count) return found[found.length - 1].code;
                await sleep(10);
            }
            throw new Error(`no OTP printed for ${mobile}`);
        },
        async stop(signal = 'SIGTERM') {
            if (child.exitCode === null && child.signalCode === null) child.kill(signal);
            await exited;
        },
    };
}

async function post(base, apiPath, fields, headers = {}) {
    const res = await fetch(base + apiPath, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded', ...headers },
        body: typeof fields === 'string' ? fields : new URLSearchParams(fields).toString(),
    });
    return { http: res.status, text: await res.text() };
}

async function get(base, apiPath) {
    const res = await fetch(base + apiPath);
    return { http: res.status, text: await res.text() };
}

const kDevice = {
    device_id: 'test-device-1',
    platform: 'Android',
    onesignal_id: 'ABC',
    deviceName: 'bench',
    deviceModel: 'pc',
    os: 'Linux',
    processorType: 'x86_64',
    systemMemorySize: '8192',
};

// Requests and verifies a code; returns the parsed user record of the answer.
async function signIn(server, mobile) {
    const sent = JSON.parse((await post(server.base, 'login-send-otp', { mobile_no: mobile, ...kDevice })).text);
    if (sent.status !== 1) throw new Error(`send-otp refused: ${sent.message}`);
    const verified = await post(server.base, 'login-verify-otp', { mobile_no: mobile, otp: await server.lastOtp(mobile.replace(/[\s\-()]/g, '')) });
    const answer = JSON.parse(verified.text);
    if (answer.status !== 1) throw new Error(`verify refused: ${answer.message}`);
    return answer.data;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

module.exports = { startServer, freshDataDir, post, get, signIn, kDevice, sleep };
