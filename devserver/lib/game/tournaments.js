'use strict';
// Runs the tournaments on the server clock: makes the next tournament of each schedule row,
// starts those whose time has come (forming their tables, or cancelling with refunds when too
// few registered), marks completed those whose every table has ended and settles them. Each
// step is a database transaction that checks the status it moves from, so a step done once is
// never done again, also across a restart: a restart settles what was completed, reopens the
// tables that were still waiting for their players, and the running games resume as tables do.

const fs = require('node:fs');

const store = require('../db/tournaments');

// The runner sleeps until the next start on the server clock, or at most this long in real time
// (a tournament written by hand into a PostgreSQL database is seen within it).
const kMaxSleepMs = 30 * 1000;
// How many tournaments of a schedule row are made ahead of the next start.
const kAhead = 1;

// A schedule row of the configuration file (a JSON array):
//   { "key": "evening", "name": "Evening Cup", "entryFee": 10, "noOfPlayers": 4,
//     "prizeShares": [50, 30, 20], "maxPlayers": 100, "minPlayers": 4,
//     "firstStartInSeconds": 600 | "firstStartAt": "2026-12-24T18:00:00Z",
//     "everySeconds": 86400, "registerCloseSeconds": 60, "durationMinutes": 30 }
// "key" names the row across restarts (default: the name); "minPlayers" defaults to one more
// than the paid places (at least 2). A relative first start counts from the server's start.
function readSchedule(file) {
    const rows = JSON.parse(fs.readFileSync(file, 'utf8'));
    if (!Array.isArray(rows)) throw new Error('a tournament schedule is a JSON array of rows');
    return rows.map((row, i) => {
        if (row === null || typeof row !== 'object') throw new Error(`schedule row ${i + 1} is not an object`);
        const every = row.everySeconds;
        if (!Number.isFinite(every) || every < 60) throw new Error(`schedule row ${i + 1} needs everySeconds of at least 60`);
        const hasRelative = Number.isFinite(row.firstStartInSeconds);
        const hasAbsolute = typeof row.firstStartAt === 'string' && Number.isFinite(Date.parse(row.firstStartAt));
        if (hasRelative === hasAbsolute) {
            throw new Error(`schedule row ${i + 1} needs one of firstStartInSeconds and firstStartAt`);
        }
        return { ...row, key: String(row.key ?? row.name) };
    });
}

function settingsOf(row, startsAtMs) {
    const paid = Array.isArray(row.prizeShares) ? row.prizeShares.length : 0;
    return {
        name: row.name,
        scheduleKey: row.key,
        entryFee: row.entryFee,
        noOfPlayers: row.noOfPlayers,
        prizeShares: row.prizeShares,
        maxPlayers: row.maxPlayers,
        minPlayers: row.minPlayers ?? Math.max(2, paid + 1),
        startsAtMs,
        registerTillMs: startsAtMs - Math.round((row.registerCloseSeconds ?? 0) * 1000),
        durationMs: Math.round((row.durationMinutes ?? 30) * 60 * 1000),
    };
}

class TournamentRunner {
    constructor({ db, clock, tables, schedule = [], bots = false, commissionPercent = 10, log = () => {} }) {
        this.db = db;
        this.clock = clock;
        this.tables = tables;
        this.schedule = schedule;
        this.bots = bots;
        this.commissionPercent = commissionPercent;
        this.log = log;
        this.startedAt = clock.now();
        this.timer = null;
        this.running = Promise.resolve();
        this.busy = false;
        this.again = false;
        this.wake = true;
        this.closed = false;
        tables.onTournamentTableEnd = (table, played) => this.tableEnded(table, played);
    }

    // Checks every schedule row, takes up what a restart left, then steps whenever a start is
    // due or a tournament table ends, until close(). `wake` false: only step() moves it (tests).
    async open({ wake = true } = {}) {
        for (const row of this.schedule) {
            const problem = store.settingsProblem(settingsOf(row, 0));
            if (problem && !problem.startsWith('a registration deadline')) {
                throw new Error(`schedule row ${row.key} needs ${problem}`);
            }
        }
        this.wake = wake;
        await this.takeUp();
        await this.step();
        await this.arm();
    }

    // Sleeps until the next start (on the server clock), at most kMaxSleepMs of real time.
    async arm() {
        if (!this.wake || this.closed) return;
        const next = await store.nextStart(this.db);
        if (this.closed) return;
        if (this.timer) clearTimeout(this.timer);
        const sleepMs = next === null ? kMaxSleepMs : Math.min(kMaxSleepMs, this.clock.realMs(next - this.clock.now()));
        this.timer = setTimeout(() => this.tick(), Math.max(1, sleepMs));
        this.timer.unref();
    }

    // The games that resumed at tournament tables are marked as such; the tables still waiting
    // for their players are opened again.
    async takeUp() {
        const { rows } = await this.db.query(
            `SELECT game_table_id::text AS game_id, tournament_id::text AS id, table_no FROM tournament_tables
              WHERE state = 'playing' AND game_table_id IS NOT NULL`,
        );
        this.tables.markTournamentTables(new Map(rows.map((row) => [row.game_id, { id: row.id, tableNo: row.table_no }])));
        for (const id of await store.idsWithStatus(this.db, 'ongoing')) {
            const { tables, size } = await store.waitingTables(this.db, id);
            await this.openTables(id, tables, size);
        }
    }

    // A step now, or right after the one running.
    tick() {
        if (this.closed) return;
        if (this.busy) {
            this.again = true;
            return;
        }
        this.busy = true;
        this.again = false;
        this.running = this.step()
            .then(() => this.arm())
            .catch((err) => this.log(`tournaments: ${err.stack || err}`))
            .finally(() => {
                this.busy = false;
                if (this.again) this.tick();
            });
    }

    // One pass over everything due now.
    async step() {
        const now = this.clock.now();
        await this.plan(now);
        for (const id of await store.idsWithStatus(this.db, 'upcoming', now)) {
            if (this.closed) return;
            await this.begin(id);
        }
        for (const id of await store.completeEnded(this.db, this.clock.now())) {
            this.log(`tournaments: tournament ${id} completed`);
        }
        for (const id of await store.idsWithStatus(this.db, 'completed')) {
            if (this.closed) return;
            const settled = await store.settle(this.db, id, this.tables.commission.id, this.clock.now());
            if (settled) {
                this.log(`tournaments: tournament ${id} settled, ${settled.paidPaise} paise of prizes`);
            }
        }
    }

    // Makes the next tournament of every schedule row that has none to come.
    async plan(now) {
        for (const row of this.schedule) {
            const latest = await store.latestOfSchedule(this.db, row.key);
            const first = Number.isFinite(row.firstStartInSeconds)
                ? this.startedAt + row.firstStartInSeconds * 1000
                : Date.parse(row.firstStartAt);
            const everyMs = row.everySeconds * 1000;
            let next = latest === null ? first : latest + everyMs;
            // Starts missed while the server was down are not made afterwards.
            if (next < now) next += Math.ceil((now - next) / everyMs) * everyMs;
            if (latest !== null && latest >= now + (kAhead - 1) * everyMs) continue;
            const settings = settingsOf(row, next);
            const id = await store.createTournament(this.db, settings, this.commissionPercent);
            if (id) this.log(`tournaments: ${row.name} (${id}) starts at ${new Date(next).toISOString()}`);
        }
    }

    async begin(id) {
        const begun = await store.begin(this.db, id, this.clock.now());
        if (!begun) return;
        if (begun.cancelled) {
            this.log(`tournaments: tournament ${id} cancelled, ${begun.refunded} fees refunded`);
            return;
        }
        this.log(`tournaments: tournament ${id} started with ${begun.tables.length} tables`);
        await this.openTables(id, begun.tables, begun.size);
    }

    // Bots fill a short table when they are on; without them a table plays at its own size.
    async openTables(id, tables, size) {
        for (const table of tables) {
            const players = this.bots ? Math.max(size, table.userIds.length) : table.userIds.length;
            const { tableNo, userIds } = table;
            const opened = await this.tables.openTournament({ tournamentId: id, tableNo, players, userIds });
            if (!opened) this.log(`tournaments: table ${table.tableNo} of tournament ${id} could not be opened`);
        }
    }

    tableEnded(table, played) {
        if (played || this.closed) {
            this.tick();
            return;
        }
        store
            .tableCalledOff(this.db, table.tournament.id, table.tournament.tableNo)
            .then(() => this.tick())
            .catch((err) => this.log(`tournaments: calling off a table failed: ${err.message}`));
    }

    async close() {
        this.closed = true;
        if (this.timer) clearTimeout(this.timer);
        this.timer = null;
        await this.running;
    }
}

module.exports = { TournamentRunner, readSchedule, settingsOf };
