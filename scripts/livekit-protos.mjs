// Writes the media server's signalling schema as .proto files from the
// message tables of the npm package @livekit/protocol (generated JavaScript
// over @bufbuild/protobuf 1.x; the package ships no .proto files).
//
//   node scripts/livekit-protos.mjs <node_modules folder> <output folder>
//
// Only what the signalling messages reach is written: livekit_rtc.proto holds
// SignalRequest, SignalResponse and what only they use; livekit_models.proto
// the shared models (rooms, participants, tracks, data packets and what they
// reach).
// Field numbers, names, kinds, oneofs and optional markers come from the
// tables as they are; custom options of the original schema are not kept.
import { createRequire } from "node:module";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [modules, outDir] = process.argv.slice(2);
if (!modules || !outDir) {
    console.error("usage: livekit-protos.mjs <node_modules> <output folder>");
    process.exit(2);
}
const require = createRequire(join(modules, "x.js"));
const lk = require("@livekit/protocol");
const { proto3 } = require("@bufbuild/protobuf");
const version = JSON.parse(readFileSync(join(modules, "@livekit/protocol/package.json"), "utf8")).version;

const scalarNames = {
    1: "double", 2: "float", 3: "int64", 4: "uint64", 5: "int32", 6: "fixed64", 7: "fixed32",
    8: "bool", 9: "string", 12: "bytes", 13: "uint32", 15: "sfixed32", 16: "sfixed64", 17: "sint32",
    18: "sint64",
};

// Every message and enum type reachable from the roots, by full name.
const messages = new Map();
const enums = new Map();
// Field tables hold the enum type itself; exported enums are plain objects.
function enumInfo(T) {
    return T.typeName && T.values ? T : proto3.getEnumType(T);
}
// Exported message types by full name, to find the parents of nested types.
const exported = new Map(Object.values(lk).filter((v) => v && v.typeName && v.fields).map((v) => [v.typeName, v]));
function visitParent(name) {
    const parent = name.split(".").slice(0, -1).join(".");
    if (exported.has(parent)) visitMessage(exported.get(parent));
}
function visitEnum(info) {
    if (enums.has(info.typeName))
        return;
    enums.set(info.typeName, info);
    visitParent(info.typeName);
}
function visitMessage(T) {
    if (messages.has(T.typeName))
        return;
    messages.set(T.typeName, T);
    visitParent(T.typeName);
    for (const f of T.fields.list()) {
        const refs = [];
        if (f.kind === "message") refs.push(["m", f.T]);
        if (f.kind === "enum") refs.push(["e", f.T]);
        if (f.kind === "map") {
            if (f.V.kind === "message") refs.push(["m", f.V.T]);
            if (f.V.kind === "enum") refs.push(["e", f.V.T]);
        }
        for (const [k, R] of refs) {
            if (k === "m") visitMessage(R);
            else visitEnum(enumInfo(R));
        }
    }
}
function reach(roots) {
    const before = new Set([...messages.keys(), ...enums.keys()]);
    for (const r of roots) {
        if (r.typeName) visitMessage(r);
        else visitEnum(enumInfo(r));
    }
    return new Set([...messages.keys(), ...enums.keys()].filter((n) => !before.has(n)));
}

const modelNames = reach([lk.Room, lk.ParticipantInfo, lk.TrackInfo, lk.SpeakerInfo, lk.ClientInfo,
    lk.ServerInfo, lk.ClientConfiguration, lk.VideoLayer, lk.ConnectionQuality, lk.TrackSource, lk.TrackType,
    lk.DataPacket]
    .filter((T) => T));
const rtcNames = reach([lk.SignalRequest, lk.SignalResponse]);

const wellKnown = { "google.protobuf.Timestamp": "google/protobuf/timestamp.proto" };

function typeRef(name, fromPackage) {
    return name.startsWith(fromPackage + ".") ? name.slice(fromPackage.length + 1) : "." + name;
}
function fieldType(f) {
    if (f.kind === "scalar") return scalarNames[f.T];
    if (f.kind === "message") return typeRef(f.T.typeName, "livekit");
    if (f.kind === "enum") return typeRef(enumInfo(f.T).typeName, "livekit");
    if (f.kind === "map") {
        const v = f.V.kind === "scalar" ? scalarNames[f.V.T]
            : f.V.kind === "enum" ? typeRef(enumInfo(f.V.T).typeName, "livekit")
            : typeRef(f.V.T.typeName, "livekit");
        return `map<${scalarNames[f.K]}, ${v}>`;
    }
    throw new Error("unknown field kind " + f.kind);
}
function fieldLine(f, indent, inOneof) {
    let label = "";
    if (f.kind !== "map" && f.repeated) label = "repeated ";
    else if (f.opt && !inOneof) label = "optional ";
    const opts = [];
    if (f.repeated && f.kind === "scalar" && f.T !== 9 && f.T !== 12 && f.packed === false) opts.push("packed = false");
    const tail = opts.length ? ` [${opts.join(", ")}]` : "";
    return `${indent}${label}${fieldType(f)} ${f.name} = ${f.no}${tail};`;
}
function writeEnum(info, indent, out) {
    const short = info.typeName.split(".").pop();
    out.push(`${indent}enum ${short} {`);
    const seen = new Set();
    const aliases = info.values.some((v) => { const d = seen.has(v.no); seen.add(v.no); return d; });
    if (aliases) out.push(`${indent}  option allow_alias = true;`);
    for (const v of info.values) out.push(`${indent}  ${v.name} = ${v.no};`);
    out.push(`${indent}}`);
}
// Nested types sit under the message whose full name prefixes theirs.
function childrenOf(parent, names) {
    return [...names].filter((n) => n.startsWith(parent + ".") && !n.slice(parent.length + 1).includes(".")).sort();
}
function writeMessage(name, names, indent, out) {
    const T = messages.get(name);
    out.push(`${indent}message ${name.split(".").pop()} {`);
    for (const child of childrenOf(name, names)) {
        if (messages.has(child)) writeMessage(child, names, indent + "  ", out);
        else writeEnum(enums.get(child), indent + "  ", out);
    }
    const fields = T.fields.list();
    const done = new Set();
    for (const f of fields) {
        if (done.has(f)) continue;
        if (f.oneof && !f.opt) {
            out.push(`${indent}  oneof ${f.oneof.name} {`);
            for (const g of f.oneof.fields) {
                out.push(fieldLine(g, indent + "    ", true));
                done.add(g);
            }
            out.push(`${indent}  }`);
        } else {
            out.push(fieldLine(f, indent + "  ", false));
            done.add(f);
        }
    }
    out.push(`${indent}}`);
}
function isTopLevel(name) {
    const parent = name.split(".").slice(0, -1).join(".");
    return parent === "livekit";
}
function imports(names, own) {
    const files = new Set();
    for (const n of names) {
        const fields = messages.has(n) ? messages.get(n).fields.list() : [];
        for (const f of fields) {
            const refs = [];
            if (f.kind === "message") refs.push(f.T.typeName);
            if (f.kind === "enum") refs.push(enumInfo(f.T).typeName);
            if (f.kind === "map" && f.V.kind === "message") refs.push(f.V.T.typeName);
            if (f.kind === "map" && f.V.kind === "enum") refs.push(enumInfo(f.V.T).typeName);
            for (const r of refs) {
                if (wellKnown[r]) files.add(wellKnown[r]);
                else if (!names.has(r) && modelNames.has(r) && own !== "livekit_models.proto") files.add("livekit_models.proto");
            }
        }
    }
    return [...files].sort();
}
function writeFile(file, names) {
    const own = new Set([...names].filter((n) => !wellKnown[n]));
    const out = [
        `// Generated by scripts/livekit-protos.mjs from @livekit/protocol ${version}; do not edit.`,
        `syntax = "proto3";`,
        ``,
        `package livekit;`,
        ``,
    ];
    for (const i of imports(own, file)) out.push(`import "${i}";`);
    out.push("");
    for (const n of [...own].filter(isTopLevel).sort()) {
        if (messages.has(n)) writeMessage(n, own, "", out);
        else writeEnum(enums.get(n), "", out);
        out.push("");
    }
    writeFileSync(join(outDir, file), out.join("\n"));
    console.log(`${file}: ${own.size} types`);
}

// A nested type belongs to the file of its outermost message.
function outermost(name) {
    const parts = name.split(".");
    return parts.slice(0, 2).join(".");
}
const modelsSet = new Set([...modelNames].filter((n) => !wellKnown[n]));
const rtcSet = new Set([...rtcNames].filter((n) => !wellKnown[n]));
for (const n of [...rtcSet]) {
    if (modelsSet.has(outermost(n))) { rtcSet.delete(n); modelsSet.add(n); }
}
for (const n of [...modelsSet]) {
    if (rtcSet.has(outermost(n))) { modelsSet.delete(n); rtcSet.add(n); }
}
mkdirSync(outDir, { recursive: true });
writeFile("livekit_models.proto", modelsSet);
writeFile("livekit_rtc.proto", rtcSet);
