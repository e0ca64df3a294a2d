// What the web page's test stands on: the board's files written as the
// door reads them, a caller on the real door, python3's http.server, and
// chromium started headless with a profile of its own.
"use strict";

const childProcess = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");

// Time enough on any loaded machine; every wait ends at its event.
const TIMEOUT_MS = 60000;

// The few PC characters the test's walls hold, as CP437 bytes.
const CP437 = new Map([["é", 0x82], ["░", 0xb0], ["█", 0xdb], ["■", 0xfe]]);

function fail(message) {
  throw new Error(message);
}

function cp437(text) {
  return Buffer.from(Array.from(text, (c) =>
    c.charCodeAt(0) < 0x80 ? c.charCodeAt(0)
      : CP437.get(c) ?? fail(`no CP437 byte for ${c} in the fixture`)));
}

function settingsFile(wall) {
  const lines = [];
  wall.forEach(([handle], i) => lines.push(`WhoSay${i + 1} = ${handle}`));
  wall.forEach(([, text], i) => lines.push(`WhatSay${i + 1} = ${text}`));
  lines.push("Scrolldelay = ");
  return cp437(lines.join("\n") + "\n");
}

function findChromium() {
  if (process.env.QUIPWALL_CHROMIUM) return process.env.QUIPWALL_CHROMIUM;
  for (const folder of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(folder || ".", name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

function run(program, args, options) {
  const result = childProcess.spawnSync(program, args,
                                        { encoding: "utf8", ...options });
  if (result.status !== 0) {
    fail(`${path.basename(program)} ${args.join(" ")} ended with ` +
         `${result.status ?? result.signal}: ${result.stderr}`);
  }
}

// A caller adds a line through the door, which refreshes the export.
function addLine(program, board, web, handle, text) {
  return new Promise((resolve, reject) => {
    const caller = childProcess.spawn(
      "python3", [path.join(__dirname, "add_line.py"), program, board, handle,
                  text, "--web", web],
      { stdio: ["ignore", "inherit", "inherit"] });
    caller.on("error", reject);
    caller.on("exit", (code) => code === 0 ? resolve()
      : reject(new Error(`the caller's run ended with ${code}`)));
  });
}

// python3's http.server on a port the system picks, told by its first line.
function serve(folder) {
  const server = childProcess.spawn(
    "python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                "--directory", folder],
    { stdio: ["ignore", "pipe", "pipe"] });
  const port = new Promise((resolve, reject) => {
    let said = "";
    const timer = setTimeout(() =>
      reject(new Error(`http.server told no port: ${said}`)), TIMEOUT_MS);
    server.stdout.on("data", (data) => {
      said += data;
      const match = /port (\d+)/.exec(said);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    server.stderr.on("data", () => {});  // its request log
    server.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`http.server ended with ${code}: ${said}`));
    });
  });
  return { server, port };
}

function stop(child) {
  if (child && child.exitCode === null && child.signalCode === null) {
    child.kill("SIGTERM");
  }
}

// Chromium through puppeteer-core, with the switches named here and no
// others: no network of its own, no first-run work, a fresh profile.
function launch(puppeteer, chromium, profile) {
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update",
    "--disable-sync", `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox cannot start as root.
  if (process.getuid() === 0) args.push("--no-sandbox");
  return puppeteer.launch({
    executablePath: chromium, ignoreDefaultArgs: true, pipe: true,
    args: [...args, "about:blank"], timeout: TIMEOUT_MS,
    protocolTimeout: TIMEOUT_MS,
  });
}

module.exports = {
  TIMEOUT_MS, fail, settingsFile, findChromium, run, addLine, serve, stop,
  launch,
};
