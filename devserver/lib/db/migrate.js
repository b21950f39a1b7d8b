'use strict';
// Schema migrations: the numbered .sql files of migrations/, applied in order, each once and
// each in its own transaction, and recorded in schema_migrations. A numbered .js file is a
// migration of data that SQL alone cannot make: its `up(tx, log)` runs in the transaction.

const fs = require('node:fs');
const path = require('node:path');

const kMigrationsDir = path.join(__dirname, 'migrations');
// Any fixed number: two servers starting on one PostgreSQL database take turns.
const kMigrationLock = 7342001;

function migrationFiles(dir = kMigrationsDir) {
    return fs
        .readdirSync(dir)
        .filter((name) => /^\d{3}_[a-z0-9_]+\.(sql|js)$/.test(name))
        .sort();
}

// Applies what is missing; returns the names applied now.
async function migrate(db, dir = kMigrationsDir, log = () => {}) {
    await db.query(`CREATE TABLE IF NOT EXISTS schema_migrations (
        name TEXT PRIMARY KEY,
        applied_at TIMESTAMPTZ NOT NULL DEFAULT now())`);
    const applied = [];
    for (const name of migrationFiles(dir)) {
        const file = path.join(dir, name);
        const done = await db.transaction(async (tx) => {
            await tx.query('SELECT pg_advisory_xact_lock($1)', [kMigrationLock]);
            const seen = await tx.query('SELECT 1 FROM schema_migrations WHERE name = $1', [name]);
            if (seen.rows.length > 0) return false;
            if (name.endsWith('.js')) await require(file).up(tx, log);
            else await tx.exec(fs.readFileSync(file, 'utf8'));
            await tx.query('INSERT INTO schema_migrations (name) VALUES ($1)', [name]);
            return true;
        });
        if (done) applied.push(name);
    }
    return applied;
}

module.exports = { migrate, migrationFiles };
