'use strict';
// The address a request or connection comes from, for the limits per address. A peer named by
// --trusted-proxy (the balancer in front of several processes) stands for its clients: then the
// address is the last one of X-Forwarded-For, the one that balancer wrote. Anyone else's
// header is ignored, so a client cannot choose its own address.

const net = require('node:net');

function plain(address) {
    return address.startsWith('::ffff:') ? address.slice(7) : address;
}

// `peer`: the socket's remote address; `forwardedFor`: the header's value (node joins repeated
// headers with ", "), or undefined; `trusted`: a Set of proxy addresses.
function clientAddress(peer, forwardedFor, trusted) {
    const direct = plain(peer || 'unknown');
    if (!trusted || !trusted.has(direct) || typeof forwardedFor !== 'string') return direct;
    const hops = forwardedFor.split(',');
    const last = plain(hops[hops.length - 1].trim());
    return net.isIP(last) ? last : direct;
}

// The addresses of a --trusted-proxy value: IP addresses separated by commas.
function parseTrustedProxies(text) {
    const addresses = text.split(',').map((part) => plain(part.trim()));
    for (const address of addresses) {
        if (!net.isIP(address)) throw new Error(`--trusted-proxy needs IP addresses separated by commas, got "${address}"`);
    }
    return new Set(addresses);
}

module.exports = { clientAddress, parseTrustedProxies };
