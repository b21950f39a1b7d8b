'use strict';
// Payload schemas of the events a client may send. Every payload is one flat object of text
// values (numbers travel as decimal text); it is checked here before any handler runs, and
// the declared fields come out parsed. Keys that an event does not declare are ignored, but
// they too must hold bounded text.

const Ajv = require('ajv');

const kMaxTextChars = 512;
const kMaxTokenChars = 256;
const kMaxKeys = 32;
const kMaxKeyChars = 64;
const kMaxPayloadChars = 4096;
const kMaxDigits = 6;
const kMaxCodeDigits = 12;

// Field kinds: how a field is checked and what the handler receives.
const kKinds = {
    token: { schema: { type: 'string', minLength: 1, maxLength: kMaxTokenChars }, parse: (text) => text },
    text: { schema: { type: 'string', maxLength: kMaxTextChars }, parse: (text) => text },
    // Decimal digits only: no sign, no spaces, no exponent, no fraction.
    whole: { schema: { type: 'string', pattern: `^[0-9]{1,${kMaxDigits}}$` }, parse: (text) => Number(text) },
    // A room code: decimal digits, kept as text.
    code: { schema: { type: 'string', pattern: `^[0-9]{1,${kMaxCodeDigits}}$` }, parse: (text) => text },
    // "True" or "False", with capital initials.
    flag: { schema: { type: 'string', enum: ['True', 'False'] }, parse: (text) => text === 'True' },
};

// Fields of each event's payload, all required.
const kEventFields = {
    join: { token: 'token' },
    get_online_players: {},
    srever_time: {},
    // Carries "pingCount", which the server need not read.
    ping: {},
    get_online_players_in_table: { no_of_players: 'whole', room_fee: 'whole' },
    prize_pool: { no_of_players: 'whole', no_of_winners: 'whole', room_fee: 'whole' },
    createTable: { token: 'token', no_of_players: 'whole', room_fee: 'whole' },
    joinPublicTabel: { token: 'token', no_of_players: 'whole', no_of_winners: 'whole', room_fee: 'whole' },
    joinTable: { token: 'token', room: 'code', color: 'whole' },
    joinCounterTable: {
        token: 'token',
        no_of_players: 'whole',
        no_of_winners: 'whole',
        room_fee: 'whole',
        IsTimerMode: 'flag',
    },
    leaveTable: { token: 'token', room: 'code' },
    join_previous: {},
    // The app went to the background (minimised); it comes back with "join_previous".
    go_in_background: {},
    dice_rolled: { room: 'code' },
    move_made: { room: 'code', player_index: 'whole', token_index: 'whole', dice_value: 'whole' },
    skip_turn: { room: 'code' },
    requestTokens: { room: 'code' },
    send_emoji: { room: 'code', position: 'whole', emoji_index: 'whole' },
};

// Fields an event may carry besides its required ones, parsed when present.
const kOptionalFields = {
    // Sent by a tournament's table screen, which joins like a public table.
    joinPublicTabel: { tournament_id: 'token' },
};

const ajv = new Ajv({ allErrors: false, strict: true });

function compile(fields, optional = {}) {
    const properties = {};
    for (const [name, kind] of Object.entries({ ...fields, ...optional })) properties[name] = kKinds[kind].schema;
    return ajv.compile({
        type: 'object',
        maxProperties: kMaxKeys,
        propertyNames: { maxLength: kMaxKeyChars },
        properties,
        required: Object.keys(fields),
        additionalProperties: { type: 'string', maxLength: kMaxTextChars },
    });
}

const kValidators = Object.fromEntries(
    Object.entries(kEventFields).map(([event, fields]) => {
        const optional = kOptionalFields[event] ?? {};
        return [event, { fields, optional, validate: compile(fields, optional) }];
    }),
);

// A field name as it may appear in a message: quoted and cut short.
function quoted(name) {
    return JSON.stringify(String(name).slice(0, kMaxKeyChars));
}

function fieldOf(error) {
    // instancePath is a JSON pointer such as "/room_fee".
    return error.instancePath.slice(1).replace(/~1/g, '/').replace(/~0/g, '~');
}

// The player-facing reason for the first schema error. Values never appear in it.
function describe(error) {
    if (error.propertyName !== undefined) return 'A field name is too long';
    const field = fieldOf(error);
    switch (error.keyword) {
        case 'type':
            return field === '' ? 'The payload must be an object of text fields' : `${quoted(field)} must be text`;
        case 'required':
            return `${quoted(error.params.missingProperty)} is missing`;
        case 'minLength':
            return `${quoted(field)} is empty`;
        case 'maxLength':
            return `${quoted(field)} is too long`;
        case 'pattern':
            return `${quoted(field)} must be a whole number in decimal digits`;
        case 'enum':
            return `${quoted(field)} must be "True" or "False"`;
        case 'maxProperties':
            return 'The payload has too many fields';
        case 'propertyNames':
            return 'A field name is too long';
        default:
            return 'The payload is malformed';
    }
}

function isPlainObject(value) {
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
    const proto = Object.getPrototypeOf(value);
    return proto === Object.prototype || proto === null;
}

function isKnownEvent(event) {
    return Object.prototype.hasOwnProperty.call(kValidators, event);
}

// { value } with the declared fields parsed, or { error } with the reason. `event` must be known.
function checkPayload(event, payload) {
    const { fields, optional, validate } = kValidators[event];
    if (!isPlainObject(payload)) return { error: 'The payload must be an object of text fields' };
    if (!validate(payload)) return { error: describe(validate.errors[0]) };
    if (JSON.stringify(payload).length > kMaxPayloadChars) return { error: 'The payload is too large' };
    const value = {};
    for (const [name, kind] of Object.entries(fields)) value[name] = kKinds[kind].parse(payload[name]);
    for (const [name, kind] of Object.entries(optional)) {
        if (Object.prototype.hasOwnProperty.call(payload, name)) value[name] = kKinds[kind].parse(payload[name]);
    }
    return { value };
}

module.exports = {
    checkPayload,
    isKnownEvent,
    kEventFields,
    kMaxTextChars,
    kMaxTokenChars,
    kMaxKeys,
    kMaxPayloadChars,
};
