'use strict';
// The fault proxy (tools/fault-proxy.js) as a child process in front of a local port.

const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');

const kProxyScript = path.join(__dirname, '..', 'fault-proxy.js');

// { port, command(line) -> the proxy's JSON answer, stop() }.
async function startProxy(upstream) {
    const child = spawn(process.execPath, [kProxyScript, '--upstream', String(upstream)], {
        stdio: ['pipe', 'pipe', 'inherit'],
    });
    const lines = readline.createInterface({ input: child.stdout });
    const waiting = [];
    const port = await new Promise((resolve, reject) => {
        child.once('exit', (code) => reject(new Error(`fault-proxy exited with ${code}`)));
        lines.once('line', (line) => {
            const match = /^fault-proxy listening on 127\.0\.0\.1:(\d+)$/.exec(line);
            if (match) resolve(Number(match[1]));
            else reject(new Error(`unexpected first line: ${line}`));
        });
    });
    lines.on('line', (line) => waiting.shift()?.(JSON.parse(line)));
    return {
        port,
        command(line) {
            return new Promise((resolve) => {
                waiting.push(resolve);
                child.stdin.write(`${line}\n`);
            });
        },
        async stop() {
            const exited = new Promise((resolve) => child.once('exit', resolve));
            child.stdin.end();
            await exited;
        },
    };
}

module.exports = { startProxy, kProxyScript };
