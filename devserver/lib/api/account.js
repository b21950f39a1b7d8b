'use strict';
// The paths of mobile sign-in and the account: "auto-login", "login-send-otp",
// "login-verify-otp", "logout" and "complete-profile".

const express = require('express');

const { clientAddress } = require('../client-address');
const accounts = require('../db/accounts');
const { balances } = require('../db/ledger');
const signin = require('../db/signin');
const { Refusal, kSessionRefused } = require('../refusal');
const { methodNotAllowed, ok, route } = require('./envelope');

const kDeviceFields = [
    'device_id',
    'platform',
    'onesignal_id',
    'deviceName',
    'deviceModel',
    'os',
    'processorType',
    'systemMemorySize',
];
const kMaxDeviceFieldLength = 200;
// Letters of any script, with the spaces, dots, apostrophes and hyphens of names.
const kFullName = /^[\p{L}][\p{L}\p{M} .'-]{1,59}$/u;

function requireText(fields, name, label = name) {
    const value = fields[name];
    if (typeof value !== 'string' || value.trim() === '') throw new Refusal(`Please enter ${label}`);
    return value.trim();
}

const has = (fields, name) => Object.prototype.hasOwnProperty.call(fields, name);

function money(paise) {
    return (paise / 100).toFixed(2);
}

// The user record of every sign-in answer. "isNameValid" says a full name was given: a user
// name alone does not make one.
function userRecord(user, held, token) {
    return {
        token,
        id: user.id,
        name: user.name,
        username: user.username,
        email: user.email,
        mobileno: user.mobileno,
        profilepic: user.profilepic,
        referral_code: user.referral_code,
        main_wallet: money(held.depositPaise),
        win_wallet: money(held.winningsPaise),
        total_match: user.total_match,
        total_win: user.total_win,
        otp_verified: user.otp_verified,
        email_verified: user.email_verified,
        isNameValid: user.name !== '',
        isAddressValid: false,
        isProfileComplete: user.username !== '',
        facebook_id: user.facebook_id,
    };
}

function readMobile(fields) {
    const mobile = accounts.normaliseMobile(requireText(fields, 'mobile_no', 'your mobile number'));
    if (mobile === null) throw new Refusal('Please enter a valid mobile number');
    return mobile;
}

// The client address as the socket sees it, or as a trusted proxy in front reports it.
function requestAddress(req, options) {
    return clientAddress(req.socket.remoteAddress, req.headers['x-forwarded-for'], options.trustedProxies);
}

function accountRoutes({ db, options, clock, log, otpSink, endSession = () => {} }) {
    const router = express.Router();

    async function signedIn(fields) {
        const user = await accounts.userForToken(db, fields.token, clock.now());
        if (!user) throw new Refusal('Session expired. Please log in again.', kSessionRefused);
        return user;
    }

    async function record(user, token) {
        return userRecord(user, await balances(db, user.id), token);
    }

    router
        .route('/auto-login')
        .post(
            route(async (fields) => {
                const user = await signedIn(fields);
                return ok('Success', await record(user, fields.token));
            }, log),
        )
        .all(methodNotAllowed);

    // Ends the session of the token, whether or not it still held, and cuts the realtime
    // connections registered with it. Other sessions of the account (other devices) go on.
    router
        .route('/logout')
        .post(
            route(async (fields) => {
                const token = requireText(fields, 'token', 'the session token');
                if (await accounts.closeSession(db, token)) endSession(accounts.tokenDigest(token));
                return ok('Logged out');
            }, log),
        )
        .all(methodNotAllowed);

    router
        .route('/login-send-otp')
        .post(
            route(async (fields, req) => {
                const mobile = readMobile(fields);
                requireText(fields, 'device_id', 'the device id');
                const device = {};
                for (const name of kDeviceFields) {
                    if (typeof fields[name] === 'string') device[name] = fields[name].slice(0, kMaxDeviceFieldLength);
                }
                const answer = await signin.requestOtp(db, {
                    mobile,
                    address: requestAddress(req, options),
                    device,
                    nowMs: clock.now(),
                    fixedOtp: options.fixedOtp,
                });
                if (answer.refused) throw new Refusal(answer.refused);
                otpSink(mobile, answer.code);
                return ok('OTP sent to your mobile number');
            }, log),
        )
        .all(methodNotAllowed);

    router
        .route('/login-verify-otp')
        .post(
            route(async (fields, req) => {
                const mobile = readMobile(fields);
                const otp = requireText(fields, 'otp', 'the OTP');
                const answer = await signin.verifyOtp(db, {
                    mobile,
                    otp,
                    address: requestAddress(req, options),
                    fixedOtp: options.fixedOtp,
                    nowMs: clock.now(),
                    demoBalancePaise: Math.round(options.demoBalance * 100),
                });
                if (answer.refused) throw new Refusal(answer.refused);
                log(`sign-in of user ${answer.user.id}${answer.created ? ' (new account)' : ''}`);
                return ok('Login successful', await record(answer.user, answer.token));
            }, log),
        )
        .all(methodNotAllowed);

    router
        .route('/complete-profile')
        .post(
            route(async (fields) => {
                const user = await signedIn(fields);
                const hasUsername = has(fields, 'username');
                const hasPush = has(fields, 'push_status');
                const hasName = has(fields, 'name');
                if (!hasUsername && !hasPush && !hasName) throw new Refusal('Nothing to update');
                const changes = {};
                if (hasUsername) {
                    const username = requireText(fields, 'username', 'a user name');
                    if (!/^[A-Za-z0-9_]{3,20}$/.test(username)) {
                        throw new Refusal('User name must be 3 to 20 letters, digits or _');
                    }
                    const holder = await accounts.userByUsername(db, username);
                    if (holder && holder.id !== user.id) throw new Refusal('This user name is already taken');
                    changes.username = username;
                    const code = typeof fields.referral_code === 'string' ? fields.referral_code.trim() : '';
                    if (code !== '' && user.username === '') {
                        if (code.length > 16) throw new Refusal('Invalid referral code');
                        const referrer = await accounts.userByReferralCode(db, code);
                        if (!referrer) throw new Refusal('Invalid referral code');
                        if (referrer.id === user.id) throw new Refusal('You cannot use your own referral code');
                        changes.referred_by = referrer.id;
                    }
                }
                if (hasName) {
                    const name = requireText(fields, 'name', 'your full name').replace(/\s+/g, ' ');
                    if (!kFullName.test(name)) throw new Refusal('Please enter your full name in letters');
                    changes.name = name;
                }
                if (hasPush) {
                    if (fields.push_status !== 'True' && fields.push_status !== 'False') {
                        throw new Refusal('push_status must be True or False');
                    }
                    changes.push_status = fields.push_status === 'True';
                }
                const columns = Object.keys(changes);
                try {
                    await db.query(
                        `UPDATE users SET ${columns.map((c, i) => `${c} = $${i + 2}`).join(', ')} WHERE id = $1`,
                        [user.id, ...columns.map((c) => changes[c])],
                    );
                } catch (err) {
                    // Two players taking one name at the same moment: the unique index decides.
                    if (err && err.code === '23505') throw new Refusal('This user name is already taken');
                    throw err;
                }
                return ok('Profile updated', await record({ ...user, ...changes }, fields.token));
            }, log),
        )
        .all(methodNotAllowed);

    return router;
}

module.exports = { accountRoutes, userRecord };
