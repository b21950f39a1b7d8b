'use strict';
// Command line of the reference back end:
//   node server.js --port PORT --data DIR [--database postgres://...] [--redis redis://...] [--host H]
//                  [--trusted-proxy ADDR,...] [--cluster NAME] [--lease-ms N]
//                  [--demo-balance RUPEES] [--app-version V] [--maintenance Y|N]
//                  [--maintenance-note TEXT] [--commission PERCENT] [--private-room-minutes N]
//                  [--table-wait-seconds N] [--room-wait-seconds N] [--timer-mode-seconds N]
//                  [--counter-turns N] [--bot-wait-seconds N]
//                  [--heartbeat-interval-ms N] [--heartbeat-timeout-ms N] [--tournament-schedule FILE]
// and the test switches, refused unless the host is a loopback address:
//                  [--time-scale K] [--clock-origin MS] [--fixed-otp CODE] [--print-otp] [--bots]

const { parseTrustedProxies } = require('./client-address');

const kDefaults = {
    port: 8080,
    host: '127.0.0.1',
    data: null,
    database: null,
    // Redis that joins this process's realtime broadcasts to those of the others, or none.
    redis: null,
    // With Redis: the name of the deployment, the prefix of its keys. Every process of one
    // deployment shares it; deployments on one Redis differ.
    cluster: 'vexo',
    // With Redis: how long a table's lease lasts unrenewed, in real milliseconds; a dead owner's
    // tables are taken over by another process within about this time.
    leaseMs: 4000,
    // The epoch time a scaled clock counts from (null: this process's start), so that the
    // processes of one deployment, started one after the other, agree on the time.
    clockOrigin: null,
    // The balancers whose X-Forwarded-For names the client (a Set of addresses), or none.
    trustedProxies: null,
    fixedOtp: null,
    printOtp: false,
    bots: false,
    timeScale: 1,
    demoBalance: 100,
    appVersion: 8,
    maintenance: 'N',
    maintenanceNote: 'We are improving the game. Please come back soon.',
    apkLink: '',
    whatsappNo: '+91 98765 43210',
    contactEmail: 'support@vexovadu.example',
    // How long a timer table plays, from its start.
    timerModeSeconds: 300,
    // The turns every seat of a counter table has before the game ends.
    counterTurns: 25,
    // Seconds of server time a public table waits before bots (with --bots) take its empty seats.
    botWaitSeconds: 15,
    // The house's share of every pot, in percent.
    commissionPercent: 10,
    // How long a private room that nobody has joined stays open.
    privateRoomMinutes: 30,
    // Seconds of server time a table waits to fill before it is called off.
    tableWaitSeconds: 120,
    privateRoomWaitSeconds: 240,
    // How often a connection is pinged, and how long its pong may take before the connection
    // is closed; real milliseconds, whatever the time scale.
    heartbeatIntervalMs: 25000,
    heartbeatTimeoutMs: 20000,
    // A JSON file of tournament schedule rows (lib/game/tournaments.js), or none.
    tournamentSchedule: null,
};

const kOptions = {
    '--port': ['port', 'int'],
    '--host': ['host', 'text'],
    '--data': ['data', 'text'],
    '--database': ['database', 'text'],
    '--redis': ['redis', 'text'],
    '--trusted-proxy': ['trustedProxies', 'text'],
    '--cluster': ['cluster', 'text'],
    '--lease-ms': ['leaseMs', 'int'],
    '--clock-origin': ['clockOrigin', 'number'],
    '--fixed-otp': ['fixedOtp', 'text'],
    '--print-otp': ['printOtp', 'flag'],
    '--bots': ['bots', 'flag'],
    '--time-scale': ['timeScale', 'number'],
    '--demo-balance': ['demoBalance', 'number'],
    '--app-version': ['appVersion', 'int'],
    '--maintenance': ['maintenance', 'text'],
    '--maintenance-note': ['maintenanceNote', 'text'],
    '--apk-link': ['apkLink', 'text'],
    '--whatsapp-no': ['whatsappNo', 'text'],
    '--contact-email': ['contactEmail', 'text'],
    '--timer-mode-seconds': ['timerModeSeconds', 'int'],
    '--counter-turns': ['counterTurns', 'int'],
    '--bot-wait-seconds': ['botWaitSeconds', 'number'],
    '--commission': ['commissionPercent', 'number'],
    '--private-room-minutes': ['privateRoomMinutes', 'number'],
    '--table-wait-seconds': ['tableWaitSeconds', 'number'],
    '--room-wait-seconds': ['privateRoomWaitSeconds', 'number'],
    '--heartbeat-interval-ms': ['heartbeatIntervalMs', 'int'],
    '--heartbeat-timeout-ms': ['heartbeatTimeoutMs', 'int'],
    '--tournament-schedule': ['tournamentSchedule', 'text'],
};

function parseValue(flag, kind, text) {
    if (text === undefined) throw new Error(`${flag} needs a value`);
    if (kind === 'text') return text;
    const value = Number(text);
    if (text.trim() === '' || !Number.isFinite(value)) throw new Error(`${flag} needs a number, got "${text}"`);
    if (kind === 'int' && !Number.isInteger(value)) throw new Error(`${flag} needs a whole number, got "${text}"`);
    return value;
}

const kTestSwitches = ['--time-scale', '--clock-origin', '--fixed-otp', '--print-otp', '--bots'];

// 127.0.0.0/8, ::1 and "localhost": only this machine can reach the server.
function isLoopback(host) {
    return host === 'localhost' || host === '::1' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

function parseArgs(argv) {
    const options = { ...kDefaults };
    const given = new Set();
    for (let i = 0; i < argv.length; i++) {
        const option = kOptions[argv[i]];
        if (!option) throw new Error(`unknown option ${argv[i]}`);
        given.add(argv[i]);
        options[option[0]] = option[1] === 'flag' ? true : parseValue(argv[i], option[1], argv[++i]);
    }
    const testSwitches = kTestSwitches.filter((flag) => given.has(flag));
    if (testSwitches.length > 0 && !isLoopback(options.host)) {
        throw new Error(
            `${testSwitches.join(', ')} only with a loopback --host (such as 127.0.0.1), not ${options.host}`,
        );
    }
    if (options.fixedOtp !== null && !/^[0-9]{6}$/.test(options.fixedOtp))
        throw new Error('--fixed-otp needs six digits');
    if (options.database !== null && !/^postgres(ql)?:\/\//.test(options.database)) {
        throw new Error('--database needs a postgres:// URL');
    }
    if (options.redis !== null && !/^rediss?:\/\/./.test(options.redis)) {
        throw new Error('--redis needs a redis:// URL');
    }
    if (options.redis !== null && options.database === null) {
        throw new Error('--redis needs --database: the processes of a deployment share one PostgreSQL');
    }
    if (!/^[A-Za-z0-9_-]{1,40}$/.test(options.cluster)) throw new Error('--cluster needs 1 to 40 of A-Z a-z 0-9 _ -');
    if (options.leaseMs < 300 || options.leaseMs > 600000) throw new Error('--lease-ms must be 300 to 600000');
    if (options.trustedProxies !== null) options.trustedProxies = parseTrustedProxies(options.trustedProxies);
    if (!options.data) throw new Error('--data DIR is required');
    if (options.port < 0 || options.port > 65535) throw new Error('--port must be 0 to 65535');
    if (!(options.timeScale > 0)) throw new Error('--time-scale must be positive');
    if (options.demoBalance < 0) throw new Error('--demo-balance must not be negative');
    if (!(options.commissionPercent >= 0 && options.commissionPercent < 100)) {
        throw new Error('--commission must be at least 0 and below 100');
    }
    if (!(options.privateRoomMinutes > 0)) throw new Error('--private-room-minutes must be positive');
    if (!(options.tableWaitSeconds > 0)) throw new Error('--table-wait-seconds must be positive');
    if (!(options.privateRoomWaitSeconds > 0)) throw new Error('--room-wait-seconds must be positive');
    if (!(options.timerModeSeconds > 0)) throw new Error('--timer-mode-seconds must be positive');
    if (!(options.counterTurns > 0)) throw new Error('--counter-turns must be positive');
    if (!(options.botWaitSeconds > 0)) throw new Error('--bot-wait-seconds must be positive');
    if (!(options.heartbeatIntervalMs > 0)) throw new Error('--heartbeat-interval-ms must be positive');
    if (!(options.heartbeatTimeoutMs > 0)) throw new Error('--heartbeat-timeout-ms must be positive');
    return options;
}

module.exports = { parseArgs, isLoopback, kDefaults };
