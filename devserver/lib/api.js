'use strict';
// The API paths of start-up and mobile sign-in: "app_version", "auto-login",
// "login-send-otp", "login-verify-otp" and "complete-profile".

const crypto = require('node:crypto');

const { HttpError } = require('./http');

const kOtpLifetimeMs = 5 * 60 * 1000;
const kOtpMaxWrongTries = 5;
const kSessionRefused = 3;
const kDeviceFields = ['device_id', 'platform', 'onesignal_id', 'deviceName', 'deviceModel', 'os',
    'processorType', 'systemMemorySize'];

// A failure the player is told about: status 0 and a message.
class Refusal extends Error {
    constructor(message, status = 0) {
        super(message);
        this.status = status;
    }
}

function ok(message, data = {}) {
    return { status: 1, message, data };
}

function requireText(fields, name, label = name) {
    const value = fields[name];
    if (typeof value !== 'string' || value.trim() === '') throw new Refusal(`Please enter ${label}`);
    return value.trim();
}

// A number as typed, without the spaces, dashes and brackets people put in it.
function normaliseMobile(text) {
    return text.replace(/[\s\-()]/g, '');
}

function money(paise) {
    return (paise / 100).toFixed(2);
}

// The user record of every sign-in answer.
function userRecord(user, token) {
    return {
        token,
        id: user.id,
        name: user.name,
        username: user.username,
        email: user.email,
        mobileno: user.mobileno,
        profilepic: user.profilepic,
        referral_code: user.referral_code,
        main_wallet: money(user.main_wallet_paise),
        win_wallet: money(user.win_wallet_paise),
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

function sameCode(expected, given) {
    const a = Buffer.from(expected);
    const b = Buffer.from(given);
    return a.length === b.length && crypto.timingSafeEqual(a, b);
}

function createApi({ store, options, clock, log, otpLog }) {
    // Pending one-time passwords by mobile number; a restart forgets them, which only
    // means the player asks for a new code.
    const pendingOtps = new Map();

    function signedIn(fields) {
        const user = store.userForToken(fields.token);
        if (!user) throw new Refusal('Session expired. Please log in again.', kSessionRefused);
        return user;
    }

    const routes = {
        'GET app_version': () =>
            ok('Success', {
                value: options.appVersion,
                apk_link: options.apkLink,
                undermaintenance: options.maintenance,
                note: options.maintenanceNote,
                whatsapp_no: options.whatsappNo,
                contact_email: options.contactEmail,
                isPayTMButton: 1,
                isNetBankingButton: 1,
                timerModeSeconds: options.timerModeSeconds,
            }),

        'POST auto-login': (fields) => {
            const user = signedIn(fields);
            return ok('Success', userRecord(user, fields.token));
        },

        'POST login-send-otp': (fields) => {
            const mobile = normaliseMobile(requireText(fields, 'mobile_no', 'your mobile number'));
            if (!/^\+?[0-9]{6,15}$/.test(mobile)) throw new Refusal('Please enter a valid mobile number');
            requireText(fields, 'device_id', 'the device id');
            const device = {};
            for (const name of kDeviceFields) {
                if (typeof fields[name] === 'string') device[name] = fields[name].slice(0, 200);
            }
            const code = String(crypto.randomInt(0, 1000000)).padStart(6, '0');
            pendingOtps.set(mobile, { code, expiresAt: clock.now() + kOtpLifetimeMs, wrongTries: 0, device });
            otpLog(`OTP ${mobile} ${code}`);
            return ok('OTP sent to your mobile number');
        },

        'POST login-verify-otp': (fields) => {
            const mobile = normaliseMobile(requireText(fields, 'mobile_no', 'your mobile number'));
            const otp = requireText(fields, 'otp', 'the OTP');
            const pending = pendingOtps.get(mobile);
            if (!pending) throw new Refusal('Please request an OTP first');
            if (clock.now() > pending.expiresAt) {
                pendingOtps.delete(mobile);
                throw new Refusal('OTP expired. Please request a new one');
            }
            if (!sameCode(pending.code, otp)) {
                pending.wrongTries += 1;
                if (pending.wrongTries >= kOtpMaxWrongTries) {
                    pendingOtps.delete(mobile);
                    throw new Refusal('Too many wrong attempts. Please request a new OTP');
                }
                throw new Refusal('Invalid OTP');
            }
            pendingOtps.delete(mobile);
            const user = store.userByMobile(mobile) || store.createUser(mobile, Math.round(options.demoBalance * 100));
            user.device = pending.device;
            user.otp_verified = true;
            const token = store.openSession(user.id);
            store.save();
            log(`sign-in of user ${user.id}`);
            return ok('Login successful', userRecord(user, token));
        },

        'POST complete-profile': (fields) => {
            const user = signedIn(fields);
            const hasUsername = Object.prototype.hasOwnProperty.call(fields, 'username');
            const hasPush = Object.prototype.hasOwnProperty.call(fields, 'push_status');
            if (!hasUsername && !hasPush) throw new Refusal('Nothing to update');
            let username = null;
            let referrer = null;
            if (hasUsername) {
                username = requireText(fields, 'username', 'a user name');
                if (!/^[A-Za-z0-9_]{3,20}$/.test(username)) {
                    throw new Refusal('User name must be 3 to 20 letters, digits or _');
                }
                const holder = store.userByUsername(username);
                if (holder && holder.id !== user.id) throw new Refusal('This user name is already taken');
                const code = (fields.referral_code || '').trim();
                if (code !== '' && user.username === '') {
                    referrer = store.userByReferralCode(code);
                    if (!referrer) throw new Refusal('Invalid referral code');
                    if (referrer.id === user.id) throw new Refusal('You cannot use your own referral code');
                }
            }
            if (hasPush) {
                if (fields.push_status !== 'True' && fields.push_status !== 'False') {
                    throw new Refusal('push_status must be True or False');
                }
                user.push_status = fields.push_status === 'True';
            }
            if (username !== null) {
                user.username = username;
                if (user.name === '') user.name = username;
                if (referrer) user.referred_by = referrer.id;
            }
            store.save();
            return ok('Profile updated', userRecord(user, fields.token));
        },
    };

    function handle(method, path, fields) {
        const route = routes[`${method} ${path}`];
        if (!route) {
            const known = Object.keys(routes).some((key) => key.endsWith(` ${path}`));
            if (known) throw new HttpError(405, `Method ${method} is not allowed here`);
            throw new HttpError(404, `Unknown path ${path}`);
        }
        try {
            return route(fields);
        } catch (err) {
            if (err instanceof Refusal) return { status: err.status, message: err.message, data: {} };
            throw err;
        }
    }

    return { handle, routes, pendingOtps };
}

module.exports = { createApi, userRecord, kOtpLifetimeMs, kOtpMaxWrongTries, kSessionRefused };
