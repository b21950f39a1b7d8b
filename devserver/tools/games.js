#!/usr/bin/env node
'use strict';
// Writes finished two-seat games straight in a server's database, for tests and trials: the
// calendar leaderboards count them. The server must not be running on a PGlite data folder (one
// process at a time holds it); on PostgreSQL it may.
//   node tools/games.js add --data DIR [--database URL] --game WINNER,LOSER,PRIZE [--game ...]
//        [--fee RUPEES] [--minutes-ago N]
// WINNER and LOSER are user names (an account is opened for a name not yet taken); PRIZE is the
// winner's prize in whole rupees, credited to the winnings balance. Every game ends N minutes
// before the real time now (1 by default), which is the server clock's too when the server
// starts afterwards. Prints one line per game.

const path = require('node:path');
const { parseArgs } = require('node:util');

const accounts = require('../lib/db/accounts');
const ledger = require('../lib/db/ledger');
const { openDatabase } = require('../lib/db');

const kUsage =
    'usage: node tools/games.js add --data DIR [--database URL] --game WINNER,LOSER,PRIZE [--game ...] ' +
    '[--fee RUPEES] [--minutes-ago N]';
const kMaxGames = 1000;
const kUserName = /^[A-Za-z0-9_]{3,20}$/;
const kMaxRupees = 1000000;

function rupees(text, what) {
    const value = Number(text);
    if (!/^\d+$/.test(text) || !Number.isSafeInteger(value) || value > kMaxRupees) {
        throw new Error(`${what} needs whole rupees up to ${kMaxRupees}, got "${text}"`);
    }
    return value;
}

function parseGame(text) {
    const parts = text.split(',');
    if (parts.length !== 3) throw new Error(`--game needs WINNER,LOSER,PRIZE, got "${text}"`);
    const [winner, loser, prize] = parts.map((part) => part.trim());
    for (const name of [winner, loser]) {
        if (!kUserName.test(name)) throw new Error(`"${name}" is not a user name (3 to 20 letters, digits or _)`);
    }
    if (winner.toLowerCase() === loser.toLowerCase()) throw new Error(`"${winner}" cannot play against itself`);
    return { winner, loser, prizePaise: rupees(prize, '--game prize') * 100 };
}

function parse(argv) {
    if (argv[0] !== 'add') throw new Error(kUsage);
    const { values } = parseArgs({
        args: argv.slice(1),
        options: {
            data: { type: 'string' },
            database: { type: 'string' },
            game: { type: 'string', multiple: true },
            fee: { type: 'string', default: '10' },
            'minutes-ago': { type: 'string', default: '1' },
        },
        strict: true,
    });
    if (!values.data) throw new Error('--data DIR is required');
    const games = (values.game || []).map(parseGame);
    if (games.length === 0) throw new Error('at least one --game is required');
    if (games.length > kMaxGames) throw new Error(`at most ${kMaxGames} games at a time`);
    const feePaise = rupees(values.fee, '--fee') * 100;
    if (feePaise === 0) throw new Error('--fee needs at least one rupee');
    const minutesAgo = Number(values['minutes-ago']);
    if (!Number.isFinite(minutesAgo) || minutesAgo < 0 || minutesAgo > 60 * 24 * 366) {
        throw new Error(`--minutes-ago needs a number of minutes, got "${values['minutes-ago']}"`);
    }
    return { data: values.data, database: values.database, games, feePaise, minutesAgo };
}

// The account of a user name, opened (with no money and a number of its own) when the name is free.
async function userNamed(tx, username) {
    const known = await accounts.userByUsername(tx, username);
    if (known) return known;
    const { rows } = await tx.query(`SELECT count(*)::int AS n FROM users WHERE mobileno LIKE 'seed%'`);
    const user = await accounts.createUser(tx, { mobile: `seed${rows[0].n + 1}`, demoBalancePaise: 0 });
    await tx.query('UPDATE users SET username = $2 WHERE id = $1', [user.id, username]);
    return user;
}

// One finished table: the winner in place 1 with the prize, the loser in place 2; both seats'
// colours as a two-seat table deals them.
async function addGame(tx, { winner, loser, prizePaise }, feePaise, finishedAtMs) {
    const first = await userNamed(tx, winner);
    const second = await userNamed(tx, loser);
    const { rows } = await tx.query(
        `INSERT INTO game_tables (room, kind, fee_paise, players, winners, state, created_at_ms, started_at_ms, finished_at_ms)
         VALUES ('1000000', 'public', $1, 2, 1, 'finished', $2, $2, $3) RETURNING id::text AS id`,
        [feePaise, finishedAtMs - 10 * 60 * 1000, finishedAtMs],
    );
    const tableId = rows[0].id;
    await tx.query(
        `INSERT INTO table_seats (table_id, seat, user_id, colour, place, prize_paise)
         VALUES ($1, 0, $2, 0, 1, $4), ($1, 2, $3, 2, 2, 0)`,
        [tableId, first.id, second.id, prizePaise],
    );
    if (prizePaise > 0) {
        await ledger.credit(tx, {
            userId: first.id,
            balance: 'winnings',
            amountPaise: prizePaise,
            reason: 'table_prize',
            ref: tableId,
        });
    }
    return tableId;
}

async function main(argv) {
    const options = parse(argv);
    const db = await openDatabase({ data: path.resolve(options.data), database: options.database });
    try {
        const finishedAtMs = Date.now() - Math.round(options.minutesAgo * 60 * 1000);
        const ids = await db.transaction(async (tx) => {
            const made = [];
            for (const game of options.games) made.push(await addGame(tx, game, options.feePaise, finishedAtMs));
            return made;
        });
        options.games.forEach((game, i) => {
            console.log(`game ${ids[i]}: ${game.winner} won ${game.prizePaise / 100} against ${game.loser}`);
        });
    } finally {
        await db.close();
    }
}

main(process.argv.slice(2)).catch((err) => {
    console.error(`games: ${err.message}`);
    process.exit(2);
});
