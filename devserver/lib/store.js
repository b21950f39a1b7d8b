'use strict';
// Accounts, sessions and balances, kept in one JSON file in the data folder.
// Every change is written to a temporary file, flushed and renamed over the old one,
// so a kill at any moment leaves either the old or the new file, never half of one.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const kFileName = 'db.json';

function emptyDb() {
    return { version: 1, nextUserId: 1, users: {}, sessions: {} };
}

// Session tokens are stored as their SHA-256 digest: a copy of the data folder
// does not hand out working sessions.
function tokenDigest(token) {
    return crypto.createHash('sha256').update(String(token)).digest('hex');
}

function writeAtomically(file, text) {
    const tmp = `${file}.tmp-${process.pid}`;
    const fd = fs.openSync(tmp, 'w', 0o600);
    try {
        fs.writeSync(fd, text);
        fs.fsyncSync(fd);
    } finally {
        fs.closeSync(fd);
    }
    fs.renameSync(tmp, file);
    try {
        const dir = fs.openSync(path.dirname(file), 'r');
        try {
            fs.fsyncSync(dir);
        } finally {
            fs.closeSync(dir);
        }
    } catch {
        // Some file systems refuse to sync a folder; the rename itself has happened.
    }
}

class Store {
    constructor(dir) {
        this.dir = dir;
        this.file = path.join(dir, kFileName);
        fs.mkdirSync(dir, { recursive: true });
        this.db = fs.existsSync(this.file) ? JSON.parse(fs.readFileSync(this.file, 'utf8')) : emptyDb();
        if (typeof this.db !== 'object' || !this.db.users || !this.db.sessions) {
            throw new Error(`${this.file} is not a data file of this server`);
        }
    }

    save() {
        writeAtomically(this.file, JSON.stringify(this.db, null, 1));
    }

    userById(id) {
        return this.db.users[id] || null;
    }

    userByMobile(mobile) {
        return Object.values(this.db.users).find((u) => u.mobileno === mobile) || null;
    }

    userByUsername(username) {
        const wanted = username.toLowerCase();
        return Object.values(this.db.users).find((u) => u.username.toLowerCase() === wanted) || null;
    }

    userByReferralCode(code) {
        const wanted = code.toUpperCase();
        return Object.values(this.db.users).find((u) => u.referral_code === wanted) || null;
    }

    // A new account for a verified mobile number, with the demo balance in paise.
    createUser(mobile, demoBalancePaise) {
        const id = String(this.db.nextUserId++);
        let code;
        do {
            code = crypto.randomBytes(4).toString('hex').toUpperCase();
        } while (this.userByReferralCode(code));
        const user = {
            id,
            name: '',
            username: '',
            email: '',
            mobileno: mobile,
            profilepic: '',
            referral_code: code,
            referred_by: '',
            main_wallet_paise: demoBalancePaise,
            win_wallet_paise: 0,
            total_match: 0,
            total_win: 0,
            otp_verified: true,
            email_verified: false,
            push_status: false,
            facebook_id: '',
            device: {},
            created_at: new Date().toISOString(),
        };
        this.db.users[id] = user;
        return user;
    }

    // A fresh session for the user; the token itself is returned and never stored.
    openSession(userId) {
        const token = crypto.randomBytes(24).toString('base64url');
        this.db.sessions[tokenDigest(token)] = { userId, opened_at: new Date().toISOString() };
        return token;
    }

    userForToken(token) {
        if (typeof token !== 'string' || token === '') return null;
        const session = this.db.sessions[tokenDigest(token)];
        return session ? this.userById(session.userId) : null;
    }
}

module.exports = { Store, tokenDigest, writeAtomically };
