'use strict';
// One client process of a bench's bots (started by ClientFleet in fleet.js, talking over the
// fork channel). Messages in, each answered by the one named after it:
//   start { players: [{ id, token, url }], sitting, table, pace }  -> ready { connected }
//   sit { perSecond }                                              -> seated { seated }
//   split                                                          -> split { raw }
//   finish                                                         -> final { raw, games, aborted, cpuPercent, loopDelayP99Ms }
// A request that fails is answered with failed { message }. While the bots play it sends
// progress { games, aborted } when those change.

const { monitorEventLoopDelay, performance } = require('node:perf_hooks');

const { io } = require('socket.io-client');

const { Bot, Recorder, connect } = require('./bot');

const kConnectBatch = 200;
const kConnectAttempts = 3;
const kProgressEveryMs = 500;
const kSitAsks = 20;
const kSitPauseMs = 1000;

const recorder = new Recorder();
const bots = [];
const games = [];
let aborted = 0;
let sitting = 0;
let lag = null;
let cpuStart = null;
let wallStart = 0;

// A connection, tried again when one times out (thousands that open at once can overflow a
// server's queue of connections waiting to be accepted).
async function connectTrying(url) {
    for (let attempt = 1; ; attempt++) {
        try {
            return await connect(io, url);
        } catch (err) {
            if (attempt >= kConnectAttempts) throw err;
        }
    }
}

async function start({ players, sitting: count, table, pace }) {
    sitting = count;
    for (let first = 0; first < players.length; first += kConnectBatch) {
        await Promise.all(
            players.slice(first, first + kConnectBatch).map(async (player) => {
                const socket = await connectTrying(player.url);
                const bot = new Bot({
                    socket,
                    token: player.token,
                    userId: player.id,
                    table,
                    pace,
                    recorder,
                    onGame: (result) => games.push({ dice: result.dice }),
                    onAbort: () => (aborted += 1),
                });
                bots.push(bot);
                if (!(await bot.register())) throw new Error(`player ${player.id} could not register`);
            }),
        );
    }
    return { connected: bots.length };
}

// The seats are asked for all at once, or `perSecond` a second.
async function sit({ perSecond }) {
    lag = monitorEventLoopDelay({ resolution: 10 });
    lag.enable();
    cpuStart = process.cpuUsage();
    wallStart = performance.now();
    let reported = '';
    setInterval(() => {
        const now = `${games.length} ${aborted}`;
        if (now === reported) return;
        reported = now;
        process.send({ type: 'progress', games: games.length, aborted });
    }, kProgressEveryMs);
    const gapMs = perSecond > 0 ? 1000 / perSecond : 0;
    const seated = await Promise.all(
        bots.slice(0, sitting).map(async (bot, k) => {
            if (gapMs > 0) await new Promise((resolve) => setTimeout(resolve, k * gapMs));
            return sitDown(bot);
        }),
    );
    return { seated: seated.filter(Boolean).length };
}

// A seat, asked for again after a pause while the answer is "try again later".
async function sitDown(bot) {
    for (let ask = 1; ; ask++) {
        if (await bot.sit()) return true;
        if (ask >= kSitAsks || !/try again later/i.test(bot.refusal ?? '')) return false;
        await new Promise((resolve) => setTimeout(resolve, kSitPauseMs * (0.5 + Math.random())));
    }
}

function finish() {
    const cpu = process.cpuUsage(cpuStart);
    const wallMs = performance.now() - wallStart;
    const result = {
        raw: recorder.takeRaw(),
        games,
        aborted,
        cpuPercent: wallMs > 0 ? Math.round(((cpu.user + cpu.system) / 1000 / wallMs) * 1000) / 10 : 0,
        loopDelayP99Ms: lag ? Math.round(lag.percentile(99) / 1e4) / 100 : 0,
    };
    for (const bot of bots) bot.stop();
    return result;
}

const handlers = {
    start: async (m) => ({ type: 'ready', ...(await start(m)) }),
    sit: async (m) => ({ type: 'seated', ...(await sit(m)) }),
    split: async () => ({ type: 'split', raw: recorder.takeRaw() }),
    finish: async () => ({ type: 'final', ...finish() }),
};

process.on('message', (message) => {
    const handle = handlers[message?.type];
    if (!handle) return;
    handle(message).then(
        (answer) =>
            process.send(answer, () => {
                if (answer.type === 'final') process.exit(0);
            }),
        (err) => process.send({ type: 'failed', message: String(err.message || err) }),
    );
});
process.on('disconnect', () => process.exit(0));
