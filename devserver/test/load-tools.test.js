'use strict';
// The load and soak tools' own logic: the bots' choice of move, the figures of several client
// processes merged, the benches' options and search, and the end-of-run money checks.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const ledger = require('../lib/db/ledger');
const { commissionAccount } = require('../lib/game/tables');
const { fundedUser } = require('../testkit/accounts');
const { openTestDatabase } = require('../testkit/helpers');
const { options: benchOptions } = require('../tools/bench-bots');
const { owners } = require('../tools/bench-failover');
const { auditLedger, auditMoney } = require('../tools/lib/audit');
const { Bot, Recorder, chooseMove, summarize } = require('../tools/lib/bot');
const { dealPlayers, mergeFinals, nextTables, parseCores, urlIndex, withoutFlags } = require('../tools/lib/fleet');

const kHome = 56;
const kEmpty = [-1, -1, -1, -1];

describe('bot move choice', () => {
    // Seat 0 plays; seat 1's index j is ring square 13 + j, seat 0's index i is square i.
    const cases = [
        {
            name: 'of two captures the last found wins, before leaving base',
            tokens: [[-1, 10, 14, -1], [3, 4, -1, -1], kEmpty, kEmpty],
            values: [6, 3],
            expected: { token: 2, value: 3 },
        },
        {
            name: 'without a capture a token leaves base',
            tokens: [[-1, 20, kHome, kHome], kEmpty, kEmpty, kEmpty],
            values: [6],
            expected: { token: 0, value: 6 },
        },
        {
            name: 'of two tokens in base the last leaves',
            tokens: [[-1, -1, kHome, kHome], kEmpty, kEmpty, kEmpty],
            values: [6],
            expected: { token: 1, value: 6 },
        },
        {
            name: 'otherwise the furthest token moves',
            tokens: [[10, 30, kHome, kHome], kEmpty, kEmpty, kEmpty],
            values: [4],
            expected: { token: 1, value: 4 },
        },
        {
            name: 'among equals the lowest token number moves',
            tokens: [[20, 20, kHome, kHome], kEmpty, kEmpty, kEmpty],
            values: [4],
            expected: { token: 0, value: 4 },
        },
        {
            name: 'a lone token on a star square is no capture',
            tokens: [[5, 30, kHome, kHome], [47, -1, -1, -1], kEmpty, kEmpty],
            values: [3],
            expected: { token: 1, value: 3 },
        },
        {
            name: 'two tokens of one seat on a square are no capture',
            tokens: [[12, 30, kHome, kHome], [3, 3, -1, -1], kEmpty, kEmpty],
            values: [4],
            expected: { token: 1, value: 4 },
        },
        {
            name: 'a first value nobody can use gives way to the next',
            tokens: [[53, kHome, kHome, kHome], kEmpty, kEmpty, kEmpty],
            values: [5, 3],
            expected: { token: 0, value: 3 },
        },
        {
            name: 'nothing usable',
            tokens: [kEmpty, kEmpty, kEmpty, kEmpty],
            values: [3],
            expected: null,
        },
    ];
    for (const c of cases) {
        test(c.name, () => assert.deepEqual(chooseMove(c.tokens, 0, c.values), c.expected));
    }
});

// A socket whose acknowledgements the test releases by hand, after pushing events of its own.
class HeldSocket {
    constructor() {
        this.handlers = new Map();
        this.sent = [];
        this.held = [];
    }
    on(event, handle) {
        this.handlers.set(event, handle);
    }
    push(event, payload) {
        this.handlers.get(event)?.(payload);
    }
    timeout() {
        return this;
    }
    emitWithAck(event, payload) {
        this.sent.push({ event, payload });
        return new Promise((resolve) => this.held.push(resolve));
    }
    disconnect() {}
}

describe('bot', () => {
    test('the start and first prompt of a table that arrive before the seat answer are played', async () => {
        const socket = new HeldSocket();
        const bot = new Bot({
            socket,
            token: 't',
            userId: '7',
            table: { players: 4, winners: 1, fee: 10 },
            pace: { minMs: 0, maxMs: 0 },
            recorder: new Recorder(),
        });
        const sat = bot.sit();
        const room = '1234567';
        socket.push('startGame', { room, dice_hash: 'ab' });
        socket.push('make_diceroll', { room, position: 2, dices_rolled: [], dice: 0, tokens: [] });
        socket.held.shift()({ status: 1, table: { room }, position: 2 });
        assert.equal(await sat, true);
        assert.equal(bot.diceHash, 'ab');
        await new Promise((resolve) => setTimeout(resolve, 5));
        assert.deepEqual(socket.sent[1], { event: 'dice_rolled', payload: { room } });
        bot.stop();
    });
});

describe('bot hooks', () => {
    const bot = (socket, extra = {}) =>
        new Bot({
            socket,
            token: 't',
            userId: '7',
            table: { players: 4, winners: 1, fee: 10 },
            pace: { minMs: 0, maxMs: 0 },
            recorder: new Recorder(),
            ...extra,
        });

    test('a lost connection is an error, unless the run expects it and takes it up', () => {
        const counted = new HeldSocket();
        const plain = bot(counted);
        counted.push('disconnect', 'transport close');
        assert.deepEqual(plain.recorder.summary().errors, { 'disconnect: transport close': 1 });

        const expected = new HeldSocket();
        const lost = [];
        const handled = bot(expected, { onLost: (reason) => lost.push(reason) });
        expected.push('disconnect', 'transport close');
        assert.deepEqual(lost, ['transport close']);
        assert.deepEqual(handled.recorder.summary().errors, {});
    });

    test('every table event reaches the push hook, whether or not it is for the bot', () => {
        const socket = new HeldSocket();
        const seen = [];
        bot(socket, { onPush: (event, payload) => seen.push([event, payload.room]) });
        socket.push('dice_rolled', { room: '1111111', dice_value: 3 });
        socket.push('make_move', { room: '2222222', position: 1, dices_rolled: [3] });
        assert.deepEqual(seen, [
            ['dice_rolled', '1111111'],
            ['make_move', '2222222'],
        ]);
    });
});

describe('figures of several clients', () => {
    test('times are pooled before the percentiles, counts add up', () => {
        // One client saw 99 fast answers, the other one slow one: pooled, the p99 is fast and
        // the max slow; the mean of the two clients' p99 would be neither.
        const fast = { times: { dice_rolled: Array(99).fill(1) }, refusals: { 'x: full': 1 }, errors: {} };
        const slow = { times: { dice_rolled: [500], move_made: [2] }, refusals: { 'x: full': 2 }, errors: { e: 1 } };
        const merged = summarize([fast, slow]);
        assert.deepEqual(merged.byEvent.dice_rolled, { count: 100, medianMs: 1, p99Ms: 1, maxMs: 500 });
        assert.deepEqual(merged.byEvent.move_made, { count: 1, medianMs: 2, p99Ms: 2, maxMs: 2 });
        assert.equal(merged.acks.count, 101);
        assert.deepEqual(merged.refusals, { 'x: full': 3 });
        assert.deepEqual(merged.errors, { e: 1 });
        // The parts given are left as they were.
        assert.equal(fast.times.dice_rolled.length, 99);
    });

    test('a recorder split by the client matches one that kept everything', () => {
        const whole = new Recorder();
        const part = new Recorder();
        const raws = [];
        for (const [i, ms] of [5, 1, 9, 3].entries()) {
            whole.times.set('join', [...(whole.times.get('join') ?? []), ms]);
            part.times.set('join', [...(part.times.get('join') ?? []), ms]);
            if (i === 1) raws.push(part.takeRaw());
        }
        raws.push(part.takeRaw());
        assert.deepEqual(summarize(raws), whole.summary());
        assert.deepEqual(part.raw().times, {});
    });

    test('the last reports: games listed, aborts added, the busiest client named', () => {
        const empty = { times: {}, refusals: {}, errors: {} };
        const merged = mergeFinals([
            { raw: empty, games: [{ dice: 'verified' }], aborted: 4, cpuPercent: 30, loopDelayP99Ms: 12 },
            { raw: empty, games: [{ dice: 'no seed' }], aborted: 0, cpuPercent: 80, loopDelayP99Ms: 9 },
        ]);
        assert.deepEqual(merged.games, [{ dice: 'verified' }, { dice: 'no seed' }]);
        assert.equal(merged.aborted, 4);
        assert.deepEqual(merged.clients, { count: 2, cpuPercentMax: 80, loopDelayP99MsMax: 12 });
    });

    test('players are dealt in turn, the seated ones spread over the clients', () => {
        const cases = [
            {
                name: 'ten players, three clients, six sit',
                args: [10, 3, 6],
                expected: [
                    { indices: [0, 3, 6, 9], sitting: 2 },
                    { indices: [1, 4, 7], sitting: 2 },
                    { indices: [2, 5, 8], sitting: 2 },
                ],
            },
            {
                name: 'more clients than players',
                args: [2, 4, 2],
                expected: [
                    { indices: [0], sitting: 1 },
                    { indices: [1], sitting: 1 },
                ],
            },
            { name: 'one client', args: [3, 1, 1], expected: [{ indices: [0, 1, 2], sitting: 1 }] },
        ];
        for (const c of cases) assert.deepEqual(dealPlayers(...c.args), c.expected, c.name);
    });

    test('players go to the processes in turn, or four in a row to one', () => {
        const spread = Array.from({ length: 10 }, (_, i) => urlIndex(i, 3, false));
        assert.deepEqual(spread, [0, 1, 2, 0, 1, 2, 0, 1, 2, 0]);
        const together = Array.from({ length: 14 }, (_, i) => urlIndex(i, 3, true));
        assert.deepEqual(together, [0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0]);
    });
});

describe('bench options', () => {
    test('lists of cores', () => {
        const cases = [
            { text: '', expected: [] },
            { text: '3', expected: [3] },
            { text: '3-6,9', expected: [3, 4, 5, 6, 9] },
            { text: '4,2-4', expected: [4, 2, 3] },
            { text: '6-3', error: /counts down/ },
            { text: '3,,4', error: /no list of cores/ },
            { text: 'a-b', error: /no list of cores/ },
        ];
        for (const c of cases) {
            if (c.error) assert.throws(() => parseCores(c.text), c.error, c.text);
            else assert.deepEqual(parseCores(c.text), c.expected, c.text);
        }
    });

    test('a run against a stack or the lone server', () => {
        const cases = [
            {
                name: 'the lone server as before, one client per 2000 connections',
                argv: ['--connections', '4001', '--tables', '1000'],
                expected: { processes: 0, via: 'balancer', clients: 3 },
            },
            {
                name: 'a stack, direct to its processes',
                argv: ['--processes', '4', '--via', 'direct', '--clients', '2', '--server-cores', '3-6'],
                expected: {
                    processes: 4,
                    via: 'direct',
                    clients: 2,
                    cores: { servers: [3, 4, 5, 6], clients: [], others: [] },
                },
            },
            { name: 'a list of processes without a search', argv: ['--processes', '1,2'], error: /only with --search/ },
            { name: 'direct without a stack', argv: ['--via', 'direct'], error: /needs --processes/ },
            {
                name: 'seats together through the balancer',
                argv: ['--processes', '2', '--seats-together'],
                error: /needs --via direct/,
            },
            { name: 'an unknown way in', argv: ['--processes', '2', '--via', 'dns'], error: /balancer or direct/ },
            {
                name: 'a stack with a database',
                argv: ['--processes', '2', '--database', 'postgres://x'],
                error: /own database/,
            },
            {
                name: "the environment's database serves the lone server",
                argv: [],
                env: { VEXO_TEST_DATABASE: 'postgres://e' },
                expected: { database: 'postgres://e' },
            },
            {
                name: "a stack leaves the environment's database alone",
                argv: ['--processes', '2'],
                env: { VEXO_TEST_DATABASE: 'postgres://e' },
                expected: { database: '' },
            },
            {
                name: 'more seats than connections',
                argv: ['--tables', '11', '--connections', '40'],
                error: /44 connections/,
            },
            { name: 'a fraction of a process', argv: ['--processes', '1.5'], error: /whole number/ },
            {
                name: 'the pace the wrong way round',
                argv: ['--min-delay-ms', '9', '--max-delay-ms', '2'],
                error: /below/,
            },
            {
                name: 'clients too few for the descriptors',
                argv: ['--connections', '4000', '--tables', '10', '--clients', '1'],
                limit: 3000,
                error: /4000 connections in a client need `ulimit -n` above 3000/,
            },
            {
                name: 'a search over several process counts',
                argv: ['--search', '--processes', '0,1,2,4'],
                expected: { processList: [0, 1, 2, 4], search: true, goalP99Ms: 50 },
            },
        ];
        for (const c of cases) {
            const parse = () => benchOptions(c.argv, { env: c.env ?? {}, descriptorLimit: c.limit ?? Infinity });
            if (c.error) {
                assert.throws(parse, c.error, c.name);
                continue;
            }
            const parsed = parse();
            for (const [key, value] of Object.entries(c.expected))
                assert.deepEqual(parsed[key], value, `${c.name}: ${key}`);
        }
    });

    test('the runs of a search leave out the flags the search sets', () => {
        const argv = [
            '--search',
            '--processes',
            '0,1',
            '--seconds',
            '60',
            '--tables=500',
            '--json',
            'f',
            '--via',
            'direct',
        ];
        assert.deepEqual(withoutFlags(argv, ['--search', '--processes', '--tables', '--json'], ['--search']), [
            '--seconds',
            '60',
            '--via',
            'direct',
        ]);
    });

    test('the search doubles until a run fails, then halves the gap', () => {
        const cases = [
            { name: 'first held', runs: [[500, true]], expected: 1000 },
            {
                name: 'doubling',
                runs: [
                    [500, true],
                    [1000, true],
                ],
                expected: 2000,
            },
            {
                name: 'between held and failed',
                runs: [
                    [500, true],
                    [1000, false],
                ],
                expected: 750,
            },
            {
                name: 'narrowing up',
                runs: [
                    [500, true],
                    [1000, false],
                    [750, true],
                ],
                expected: 900,
            },
            {
                name: 'narrowing down',
                runs: [
                    [500, true],
                    [1000, false],
                    [750, false],
                ],
                expected: 650,
            },
            {
                name: 'close enough',
                runs: [
                    [500, true],
                    [1000, false],
                    [750, true],
                    [900, false],
                    [800, true],
                    [850, false],
                ],
                expected: null,
            },
            {
                name: 'a tenth apart',
                runs: [
                    [2000, true],
                    [2150, false],
                ],
                expected: null,
            },
            { name: 'nothing held: half', runs: [[1000, false]], expected: 500 },
            {
                name: 'nothing held even at one step',
                runs: [
                    [100, false],
                    [50, false],
                ],
                expected: null,
            },
        ];
        for (const c of cases) {
            const runs = c.runs.map(([tables, held]) => ({ tables, held }));
            assert.equal(nextTables(runs, 50), c.expected, c.name);
        }
    });

    test('the owners of the tables come from their leases', async () => {
        const redis = {
            sMembers: async (key) => (key === 'vexo:tables' ? ['1000001', '1000002', '1000003', '1000004'] : []),
            mGet: async (keys) =>
                keys.map(
                    (key) =>
                        ({
                            'vexo:lease:table:1000001': 'box-1.4101 7',
                            'vexo:lease:table:1000002': 'host.a.4202 12',
                            'vexo:lease:table:1000004': 'garbled',
                        })[key] ?? null,
                ),
        };
        assert.deepEqual(
            await owners(redis, 'vexo'),
            new Map([
                ['1000001', 4101],
                ['1000002', 4202],
            ]),
        );
    });
});

describe('money audit', () => {
    let store;
    let db;
    const kFeePaise = 1000;
    // Four players at 40 rupees: 36 rupees of prize with a commission of 10 percent.
    const kPrizePaise = 3600;
    before(async () => {
        store = await openTestDatabase();
        db = store.db;
        const users = [];
        for (let i = 0; i < 4; i++) users.push(await fundedUser(db, { depositPaise: 5000 }));
        const commission = await commissionAccount(db);
        await db.transaction(async (tx) => {
            const written = await tx.query(
                `INSERT INTO game_tables (room, kind, fee_paise, players, winners, state, created_at_ms)
                 VALUES ('1234567', 'public', $1, 4, 1, 'finished', 0) RETURNING id::text AS id`,
                [kFeePaise],
            );
            const ref = written.rows[0].id;
            for (const [seat, user] of users.entries()) {
                await tx.query('INSERT INTO table_seats (table_id, seat, user_id) VALUES ($1, $2, $3)', [
                    ref,
                    seat,
                    user.id,
                ]);
                await ledger.debit(tx, { userId: user.id, amountPaise: kFeePaise, reason: 'table_fee', ref });
            }
            await ledger.credit(tx, {
                userId: users[0].id,
                balance: 'winnings',
                amountPaise: kPrizePaise,
                reason: 'table_prize',
                ref,
            });
            await ledger.credit(tx, {
                userId: commission.id,
                balance: 'winnings',
                amountPaise: 4 * kFeePaise - kPrizePaise,
                reason: 'commission',
                ref,
            });
        });
    });
    after(() => store.close());

    test('a finished table leaves its commission in the commission account and nothing else amiss', async () => {
        const audit = await auditMoney(db, { commissionPercent: 10 });
        assert.deepEqual(audit.problems, []);
        assert.equal(audit.figures.commissionPaise, 4 * kFeePaise - kPrizePaise);
        assert.equal(audit.figures.balancesPaise, 4 * 5000);
        assert.equal(audit.figures.paidInPaise, 4 * 5000);
    });

    // Each fault is made in a transaction that is rolled back afterwards.
    const faults = [
        {
            name: 'a table left running',
            sql: `UPDATE game_tables SET state = 'started'`,
            problem: /left in state 'started'/,
        },
        {
            name: 'a balance changed without its ledger row',
            sql: `UPDATE balances SET deposit_paise = deposit_paise + 1
                   WHERE user_id = (SELECT min(user_id) FROM balances)`,
            problem: /balances .* ledger sums/,
        },
        {
            name: 'a prize paid twice',
            sql: `INSERT INTO ledger (user_id, balance, amount_paise, reason, ref)
                  SELECT user_id, balance, amount_paise, reason, ref FROM ledger WHERE reason = 'table_prize'`,
            problem: /prizes 7200 paise, 3600 owed/,
        },
        {
            name: 'money from an unknown source',
            sql: `INSERT INTO ledger (user_id, balance, amount_paise, reason)
                  SELECT min(id), 'deposit', 5, 'gift' FROM users`,
            problem: /unknown reason 'gift'/,
        },
        {
            name: 'a commission left off the books',
            sql: `WITH gone AS (DELETE FROM ledger WHERE reason = 'commission' RETURNING user_id, amount_paise)
                  UPDATE balances b SET winnings_paise = b.winnings_paise - gone.amount_paise
                    FROM gone WHERE b.user_id = gone.user_id`,
            problem: /fees 4000 paise, prizes 3600 and commission 0 in 0 row/,
        },
        {
            name: 'a commission booked twice',
            sql: `WITH twice AS (INSERT INTO ledger (user_id, balance, amount_paise, reason, ref)
                                 SELECT user_id, balance, amount_paise, reason, ref FROM ledger
                                  WHERE reason = 'commission' RETURNING user_id, amount_paise)
                  UPDATE balances b SET winnings_paise = b.winnings_paise + twice.amount_paise
                    FROM twice WHERE b.user_id = twice.user_id`,
            problem: /commission 800 in 2 row/,
        },
        {
            name: 'money in the commission account that is not commission',
            sql: `WITH paid AS (INSERT INTO ledger (user_id, balance, amount_paise, reason)
                                SELECT id, 'deposit', 5, 'welcome' FROM users WHERE is_commission
                                RETURNING user_id, amount_paise)
                  UPDATE balances b SET deposit_paise = b.deposit_paise + paid.amount_paise
                    FROM paid WHERE b.user_id = paid.user_id`,
            problem: /commission account \d+: holds 405 paise, 400 booked/,
        },
        {
            name: 'a commission other than the one paid out',
            commissionPercent: 20,
            problem: /3600 paise, 3200 owed/,
        },
    ];
    class Rollback extends Error {}

    // A second table of the same four players, its fees taken and its game still going, seen
    // with each fault in a transaction rolled back afterwards.
    const inPlay = [
        { name: 'a table in play holds its fees', problem: null },
        {
            name: 'a prize paid from a table still in play',
            sql: `WITH paid AS (INSERT INTO ledger (user_id, balance, amount_paise, reason, ref)
                                SELECT min(user_id), 'winnings', 3600, 'table_prize', $1 FROM table_seats
                                RETURNING user_id, amount_paise)
                  UPDATE balances b SET winnings_paise = b.winnings_paise + paid.amount_paise
                    FROM paid WHERE b.user_id = paid.user_id`,
            problem:
                /\(in play\): 3600 paise paid out[\s\S]*balances 19600 paise and 4000 in play at 1 table\(s\), but 20000/,
        },
        {
            name: 'more money paid in than was seeded',
            sql: `WITH paid AS (INSERT INTO ledger (user_id, balance, amount_paise, reason)
                                SELECT min(id), 'deposit', 5, 'welcome' FROM users WHERE NOT is_commission
                                RETURNING user_id, amount_paise)
                  UPDATE balances b SET deposit_paise = b.deposit_paise + paid.amount_paise
                    FROM paid WHERE b.user_id = paid.user_id AND $1 <> ''`,
            problem: /balances 16005 paise and 4000 in play at 1 table\(s\), but 20000/,
        },
    ];
    for (const c of inPlay) {
        test(`while tables play: ${c.name}`, async () => {
            let audit;
            await assert.rejects(
                db.transaction(async (tx) => {
                    const written = await tx.query(
                        `INSERT INTO game_tables (room, kind, fee_paise, players, winners, state, created_at_ms)
                         VALUES ('7654321', 'public', $1, 4, 1, 'started', 0) RETURNING id::text AS id`,
                        [kFeePaise],
                    );
                    const ref = written.rows[0].id;
                    const seated = await tx.query(`SELECT DISTINCT user_id::text AS id FROM table_seats ORDER BY 1`);
                    for (const [seat, user] of seated.rows.entries()) {
                        await tx.query('INSERT INTO table_seats (table_id, seat, user_id) VALUES ($1, $2, $3)', [
                            ref,
                            seat,
                            user.id,
                        ]);
                        await ledger.debit(tx, { userId: user.id, amountPaise: kFeePaise, reason: 'table_fee', ref });
                    }
                    if (c.sql) await tx.query(c.sql, [ref]);
                    audit = await auditLedger(tx, { seededPaise: 4 * 5000, commissionPercent: 10 });
                    throw new Rollback();
                }),
                Rollback,
            );
            if (!c.problem) {
                assert.deepEqual(audit.problems, []);
                assert.deepEqual(audit.figures, {
                    seededPaise: 20000,
                    balancesPaise: 16000,
                    inPlayPaise: 4000,
                    tablesInPlay: 1,
                });
                return;
            }
            assert.equal(audit.ok, false);
            assert.match(audit.problems.join('\n'), c.problem);
        });
    }

    for (const f of faults) {
        test(`finds ${f.name}`, async () => {
            let audit;
            await assert.rejects(
                db.transaction(async (tx) => {
                    if (f.sql) await tx.query(f.sql);
                    audit = await auditMoney(tx, { commissionPercent: f.commissionPercent ?? 10 });
                    throw new Rollback();
                }),
                Rollback,
            );
            assert.equal(audit.ok, false);
            assert.ok(
                audit.problems.some((p) => f.problem.test(p)),
                `problems: ${audit.problems.join('; ')}`,
            );
        });
    }
});
