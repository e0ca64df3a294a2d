#!/usr/bin/env node
// The wall's web page in a real browser: the export of a board of the
// test's own, served over HTTP on 127.0.0.1 by python3's http.server, opened
// in Debian's chromium (headless, driven through puppeteer-core), while
// callers save lines through the real door on a pseudo-terminal.
//
//   node web_page_test.js --program PATH
//
// Exits 77 (a skip for ctest) with one line where chromium or
// puppeteer-core is missing; QUIPWALL_CHROMIUM names a chromium to use.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const {
  TIMEOUT_MS, fail, settingsFile, findChromium, run, addLine, serve, stop,
  launch,
} = require("./harness.js");

const SKIPPED = 77;
const ROOT = path.resolve(__dirname, "..", "..");
// The refresh the test asks the page for, in place of its minute.
const REFRESH_SECONDS = 1;

const CYAN = "rgb(0, 170, 170)";
const BRIGHT_CYAN = "rgb(85, 255, 255)";
const BLACK = "rgb(0, 0, 0)";

// The wall the board starts with, oldest first, as a visitor reads it. Row
// 3 is empty; the longest handle and the longest text the wall holds, one
// of them without a blank to wrap at; PC characters.
const WALL = [
  ["sysop", "welcome to the wall, say hi!"],
  ["a", "one letter"],
  ["", ""],
  ["twelve chars", "x".repeat(35)],
  ["café", "░░ █ ■"],
  ["r6", "six"],
  ["r7", "seven"],
  ["r8", "eight"],
  ["r9", "nine"],
  ["r10", "ten"],
  ["r11", "eleven"],
  ["r12", "the newest line"],
];

// --- What the page shows, read in the browser --------------------------

// The rows of the wall in `doc`, as text, with the edges of what they show.
function readRows(doc) {
  const edges = (element) => {
    if (!element || element.textContent === "") return null;
    const range = doc.createRange();
    range.selectNodeContents(element);
    const box = range.getBoundingClientRect();
    return { left: box.left, right: box.right, width: box.width };
  };
  const wall = doc.querySelector("ol.quipwall");
  return Array.from(wall ? wall.children : [], (row) => {
    const handle = row.querySelector(".quipwall-handle");
    const text = row.querySelector(".quipwall-text");
    return {
      tag: row.tagName,
      empty: row.classList.contains("quipwall-empty"),
      handle: handle ? handle.textContent : "",
      text: text ? text.textContent : "",
      handleEdges: edges(handle),
      textEdges: edges(text),
      height: row.getBoundingClientRect().height,
      handleColour: handle ? getComputedStyle(handle).color : null,
      textColour: text ? getComputedStyle(text).color : null,
    };
  });
}

function expectRows(rows, wall, where) {
  const shown = rows.map((row) => [row.handle, row.text]);
  const want = JSON.stringify(wall);
  if (JSON.stringify(shown) !== want) {
    fail(`${where}: the rows are ${JSON.stringify(shown)}, not ${want}`);
  }
  rows.forEach((row, i) => {
    const empty = wall[i][0] === "" && wall[i][1] === "";
    if (row.tag !== "LI" || row.empty !== empty) {
      fail(`${where}: row ${i + 1} is a ${row.tag}, empty ${row.empty}`);
    }
  });
}

function near(a, b) {
  return Math.abs(a - b) < 0.5;
}

// The handles end in one column and the texts start in the next, each
// letter as wide as the next; the PC's colours; every row one height.
function expectWallLook(rows, where) {
  const shown = rows.filter((row) => !row.empty);
  const first = shown[0];
  const letter = first.handleEdges.width / first.handle.length;
  for (const row of shown) {
    const label = `${where}: row "${row.handle}"`;
    if (!near(row.handleEdges.right, first.handleEdges.right)) {
      fail(`${label} ends at ${row.handleEdges.right}, the first handle at ` +
           `${first.handleEdges.right}`);
    }
    if (!near(row.textEdges.left, first.textEdges.left)) {
      fail(`${label}: its text starts at ${row.textEdges.left}, the first ` +
           `at ${first.textEdges.left}`);
    }
    if (!near(row.textEdges.left - row.handleEdges.right, letter)) {
      fail(`${label}: ${row.textEdges.left - row.handleEdges.right} px ` +
           `between handle and text, not one letter (${letter} px)`);
    }
    if (!near(row.handleEdges.width, letter * row.handle.length)) {
      fail(`${label}: ${row.handle.length} letters ${row.handleEdges.width} ` +
           `px wide: not a monospace font`);
    }
    if (row.handleColour !== CYAN || row.textColour !== BRIGHT_CYAN) {
      fail(`${label} is in ${row.handleColour} and ${row.textColour}`);
    }
  }
  for (const row of rows) {
    if (!(row.height > 0) || !near(row.height, first.height)) {
      fail(`${where}: a row ${row.height} px high, the first ${first.height}`);
    }
  }
}

// --- The checks ----------------------------------------------------------

async function main() {
  const options = { program: null };
  for (let i = 2; i < process.argv.length; ++i) {
    if (process.argv[i] === "--program") options.program = process.argv[++i];
  }
  if (!options.program) fail("usage: web_page_test.js --program PATH");
  const program = path.resolve(options.program);

  const chromium = findChromium();
  if (!chromium) {
    console.log("web_page: skipped, chromium is not installed " +
                "(apt-get install chromium, or set QUIPWALL_CHROMIUM)");
    return SKIPPED;
  }
  let puppeteer;
  try {
    puppeteer = require(path.join(__dirname, "node_modules", "puppeteer-core"));
  } catch {
    console.log("web_page: skipped, puppeteer-core is not installed " +
                "(npm ci --prefix tests/web)");
    return SKIPPED;
  }

  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "quipwall-web-"));
  const board = path.join(scratch, "board");
  const web = path.join(scratch, "web");
  const profile = path.join(scratch, "profile");
  for (const folder of [board, web, profile]) fs.mkdirSync(folder);
  fs.copyFileSync(path.join(ROOT, "demo", "QUIPWALL.ANS"),
                  path.join(board, "QUIPWALL.ANS"));
  fs.writeFileSync(path.join(board, "QUIPWALL.INI"), settingsFile(WALL));
  run(program, ["--export", web], { cwd: board });

  // The fragment dropped into a page of the board's own, styled its way.
  const fragment = fs.readFileSync(path.join(web, "quipwall.html"), "utf8");
  fs.writeFileSync(path.join(scratch, "web", "host.html"),
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n" +
    "<meta name=\"viewport\" content=\"width=device-width\">\n" +
    "<style>body{font-family:serif;color:#333}</style></head><body>\n" +
    "<p id=\"before\">the board's own text</p>\n" + fragment +
    "<ol id=\"own\"><li>the board's own list</li></ol>\n</body></html>\n");
  fs.writeFileSync(path.join(web, "narrow.html"),
    "<!DOCTYPE html>\n<html><body style=\"margin:0\">\n" +
    "<iframe id=\"page\" src=\"index.html\" " +
    "style=\"width:360px;height:800px;border:0\"></iframe>\n" +
    "<iframe id=\"fragment\" src=\"host.html\" " +
    "style=\"width:360px;height:800px;border:0\"></iframe>\n</body></html>\n");

  const { server, port: portTold } = serve(web);
  let browser = null;
  try {
    const base = `http://127.0.0.1:${await portTold}/`;
    browser = await launch(puppeteer, chromium, profile);

    // Scripts off: the rows are in the page as served.
    {
      const page = await browser.newPage();
      await page.setJavaScriptEnabled(false);
      await page.goto(base + "index.html", { timeout: TIMEOUT_MS });
      const rows = await page.evaluate(`(${readRows})(document)`);
      expectRows(rows, WALL, "index.html without scripts");
      expectWallLook(rows, "index.html without scripts");
      const background = await page.$eval("ol.quipwall",
                                          (wall) => getComputedStyle(wall).backgroundColor);
      if (background !== BLACK) fail(`the wall's background is ${background}`);
      await page.close();
    }

    // Dropped into a page: the wall keeps its look, the page keeps its own.
    {
      const page = await browser.newPage();
      await page.goto(base + "host.html", { timeout: TIMEOUT_MS });
      const rows = await page.evaluate(`(${readRows})(document)`);
      expectRows(rows, WALL, "the fragment in a page");
      expectWallLook(rows, "the fragment in a page");
      const own = await page.evaluate(() => ({
        text: getComputedStyle(document.getElementById("before")).color,
        font: getComputedStyle(document.getElementById("before")).fontFamily,
        list: getComputedStyle(document.querySelector("#own li")).listStyleType,
      }));
      if (own.text !== "rgb(51, 51, 51)" || own.font !== "serif" ||
          own.list !== "decimal") {
        fail(`the page around the fragment was restyled: ${JSON.stringify(own)}`);
      }
      await page.close();
    }

    // On a phone: 360 px wide, nothing scrolls sideways, no text is cut,
    // the columns hold.
    {
      const page = await browser.newPage();
      await page.goto(base + "narrow.html", { timeout: TIMEOUT_MS });
      for (const id of ["page", "fragment"]) {
        const seen = await page.evaluate((frameId) => {
          const doc = document.getElementById(frameId).contentDocument;
          const root = doc.documentElement;
          const texts = Array.from(doc.querySelectorAll(".quipwall-text"));
          return {
            width: root.clientWidth,
            scrolled: root.scrollWidth,
            cut: texts.filter((t) => t.scrollWidth > t.clientWidth).length,
          };
        }, id);
        if (seen.width !== 360 || seen.scrolled > seen.width || seen.cut) {
          fail(`${id} at 360 px: ${JSON.stringify(seen)}`);
        }
        const rows = await page.evaluate(
          `(${readRows})(document.getElementById("${id}").contentDocument)`);
        expectRows(rows, WALL, `${id} at 360 px`);
        const shown = rows.filter((row) => !row.empty);
        for (const row of shown) {
          if (!near(row.handleEdges.right, shown[0].handleEdges.right) ||
              !near(row.textEdges.left, shown[0].textEdges.left)) {
            fail(`${id} at 360 px: row "${row.handle}" out of its columns`);
          }
        }
      }
      await page.close();
    }

    // Callers save lines while the page is open: each shows within the
    // refresh, without a reload, and what a hostile one typed shows as the
    // characters typed and runs nothing.
    {
      const page = await browser.newPage();
      const ran = [];
      page.on("dialog", (dialog) => {
        ran.push(`a dialog: ${dialog.message()}`);
        dialog.dismiss().catch(() => {});
      });
      page.on("request", (request) => {
        const url = request.url();
        if (!/\/(index\.html\?refresh=\d+|quipwall\.json(\?.*)?|favicon\.ico)$/.test(url)) {
          ran.push(`a request for ${url}`);
        }
      });
      // The headers each refresh really went out with, as the network
      // layer sent them.
      const network = await page.createCDPSession();
      await network.send("Network.enable");
      const urls = new Map();
      const refreshes = [];
      network.on("Network.requestWillBeSent", (event) => {
        urls.set(event.requestId, event.request.url);
      });
      network.on("Network.requestWillBeSentExtraInfo", (event) => {
        const sent = Object.fromEntries(Object.entries(event.headers).map(
          ([name, value]) => [name.toLowerCase(), value]));
        refreshes.push({ id: event.requestId, cacheControl: sent["cache-control"] });
      });
      await page.goto(`${base}index.html?refresh=${REFRESH_SECONDS}`,
                      { timeout: TIMEOUT_MS });
      await page.evaluate(() => { window.openSince = "the first load"; });

      const saves = [
        ["neo", "café █ <b>not bold</b> & so on"],
        ["<script>", "<img src=x onerror=alert(1)>"],
      ];
      let wall = WALL;
      for (const [handle, text] of saves) {
        await addLine(program, board, web, handle, text);
        wall = [...wall.slice(1), [handle, text]];
        // The wall moved up a row: its new top row is one of the fixture's.
        await page.waitForFunction((top) => {
          const first = document.querySelector("ol.quipwall > li");
          return first && first.textContent.includes(top);
        }, { timeout: TIMEOUT_MS }, wall[0][1]);
        const rows = await page.evaluate(`(${readRows})(document)`);
        expectRows(rows, wall, `after "${handle}" saved`);
        expectWallLook(rows, `after "${handle}" saved`);
        const stayed = await page.evaluate(() => window.openSince);
        if (stayed !== "the first load") fail("the page was reloaded");
        const markup = await page.$$eval(
          "ol.quipwall *", (all) => all.filter((e) =>
            !/^(LI|SPAN|TIME)$/.test(e.tagName)).map((e) => e.tagName));
        if (markup.length) fail(`the rows hold elements ${markup}`);
      }

      // The same page served afresh, with the hostile line in its rows.
      await page.reload({ timeout: TIMEOUT_MS });
      const rows = await page.evaluate(`(${readRows})(document)`);
      expectRows(rows, wall, "index.html served after the saves");
      // An image's error handler would have run by the page's load.
      if (ran.length) fail(`the page ran what a caller typed: ${ran}`);
      // Every refresh asked past the browser's cache (http.server sends no
      // cache headers, so a browser may keep a file it fetched a while).
      const asked = refreshes.filter((r) => (urls.get(r.id) || "").includes("/quipwall.json"));
      if (asked.length < 2 || asked.some((r) => !/no-cache/.test(r.cacheControl || ""))) {
        fail(`refreshes that a cache may answer: ${JSON.stringify(asked)}`);
      }
      await page.close();
    }
  } finally {
    if (browser) await browser.close().catch(() => {});
    stop(server);
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  console.log("web_page: the wall's page shows the wall, keeps up with " +
              "its callers' lines and runs nothing they typed");
  return 0;
}

main().then((code) => process.exit(code), (error) => {
  console.error(`web_page: ${error.message}`);
  process.exit(1);
});
