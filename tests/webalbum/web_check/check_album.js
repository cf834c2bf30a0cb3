// Opens a built web album from disk in Debian's chromium (through
// puppeteer-core, which brings no browser of its own) and checks it the way
// a visitor would use it:
//   - every page reachable from index.htm loads, and every link, frame,
//     picture, style sheet and script it names is there;
//   - pictures are decoded by the browser (natural size above 0);
//   - the slide show starts from a thumbnail, steps, plays, stops and
//     updates the memo frame;
//   - no console error, page error or failed request happens anywhere.
// Usage: node check_album.js ALBUM_FOLDER SCREENSHOT.png [CHROMIUM]
// Prints one JSON object; exit status 0 when nothing went wrong.
"use strict";

const fs = require("fs");
const path = require("path");
const { pathToFileURL, fileURLToPath } = require("url");
const puppeteer = require("puppeteer-core");

const album = path.resolve(process.argv[2]);
const screenshot = process.argv[3];
const withSlideShow = !process.argv.includes("--no-slideshow");
const executablePath = process.argv[4] && !process.argv[4].startsWith("--") ? process.argv[4] : "/usr/bin/chromium";

const problems = [];
const visited = [];
const steps = [];

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function fileOf(url) {
  try {
    const u = new URL(url);
    if (u.protocol !== "file:") return null;
    u.search = "";
    u.hash = "";
    return fileURLToPath(u);
  } catch (e) {
    return null;
  }
}

function watch(page, where) {
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning" && /error/i.test(m.text()))
      problems.push(`console ${m.type()} on ${where()}: ${m.text()}`);
  });
  page.on("pageerror", (e) => problems.push(`page error on ${where()}: ${e.message}`));
  page.on("requestfailed", (r) => problems.push(`request failed on ${where()}: ${r.url()} ${r.failure() && r.failure().errorText}`));
}

// Everything a document names: links, frames, pictures, backgrounds, scripts, style sheets.
async function referencesOf(frame) {
  return frame.evaluate(() => {
    const out = [];
    const add = (kind, value, el) => {
      if (value === null || value === undefined || value === "") return;
      const a = document.createElement("a");
      a.href = value;
      out.push({ kind, raw: value, url: a.href, tag: el.tagName.toLowerCase() });
    };
    for (const el of document.querySelectorAll("a[href]")) add("link", el.getAttribute("href"), el);
    for (const el of document.querySelectorAll("frame[src], iframe[src]")) add("frame", el.getAttribute("src"), el);
    for (const el of document.querySelectorAll("img[src]")) add("image", el.getAttribute("src"), el);
    for (const el of document.querySelectorAll("[background]")) add("image", el.getAttribute("background"), el);
    for (const el of document.querySelectorAll("script[src]")) add("script", el.getAttribute("src"), el);
    for (const el of document.querySelectorAll("link[href]")) add("style", el.getAttribute("href"), el);
    for (const el of document.querySelectorAll("audio[src], source[src]")) add("audio", el.getAttribute("src"), el);
    // Pages and pictures the slide show reaches through the tables of picdata.js.
    const tables = { arrMemos: "frame", arrPicNames: "image", arrIconNames: "image", arrHtmPicNamesOrig: "link" };
    for (const name of Object.keys(tables))
      if (Array.isArray(window[name])) for (const v of window[name]) add(tables[name], v, document.body || document.documentElement);
    const images = [];
    for (const el of document.querySelectorAll("img")) images.push({ src: el.src, complete: el.complete, width: el.naturalWidth });
    return { out, images };
  });
}

async function crawl(browser) {
  const page = await browser.newPage();
  let current = "";
  watch(page, () => current);
  const queue = [pathToFileURL(path.join(album, "index.htm")).href];
  const seen = new Set();
  while (queue.length > 0) {
    const url = queue.shift();
    const file = fileOf(url);
    if (!file || seen.has(file)) continue;
    seen.add(file);
    current = path.relative(album, file);
    if (!file.startsWith(album + path.sep)) {
      problems.push(`${current} lies outside the album`);
      continue;
    }
    if (!fs.existsSync(file)) {
      problems.push(`missing page ${current}`);
      continue;
    }
    visited.push(current);
    await page.goto(url, { waitUntil: "load" });
    await sleep(100);
    for (const frame of page.frames()) {
      const { out, images } = await referencesOf(frame);
      for (const r of out) {
        if (/^(javascript:|#|https?:|mailto:)/i.test(r.raw)) continue;
        const target = fileOf(r.url);
        if (!target) {
          problems.push(`${current}: ${r.tag} names ${r.raw}, not a file of the album`);
          continue;
        }
        if (!fs.existsSync(target)) {
          problems.push(`${current}: ${r.tag} names missing ${r.raw}`);
          continue;
        }
        if ((r.kind === "link" || r.kind === "frame") && /\.html?$/i.test(target)) queue.push(pathToFileURL(target).href);
      }
      for (const im of images)
        if (!im.complete || im.width === 0) problems.push(`${current}: picture ${im.src} did not load`);
    }
  }
  await page.close();
}

function frameNamed(page, name) {
  return page.frames().find((f) => f.name() === name);
}

async function waitFor(what, test, timeout = 8000) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      const v = await test();
      if (v) return v;
    } catch (e) {
      // frames are replaced while they navigate
    }
    if (Date.now() > end) {
      problems.push(`slide show: timed out waiting for ${what}`);
      return null;
    }
    await sleep(100);
  }
}

// The picture the slide show shows, its play icon, and the memo page.
async function slideState(page) {
  const show = frameNamed(page, "principale");
  if (!show || !/slideshow\.htm/.test(show.url())) return null;
  const state = await show.evaluate(() => {
    const layer = document.getElementById("newsLayer");
    if (!layer || layer.style.visibility !== "visible") return null;
    const pics = Array.from(layer.querySelectorAll("img")).filter((i) => /pictures\//.test(i.getAttribute("src")));
    const play = Array.from(layer.querySelectorAll("img")).find((i) => /other\/play/.test(i.getAttribute("src")));
    if (pics.length === 0) return null;
    const sound = document.querySelector("head bgsound");
    return {
      picture: pics[0].getAttribute("src"),
      loaded: pics[0].complete && pics[0].naturalWidth > 0,
      play: play ? play.getAttribute("src") : "",
      sound: sound ? sound.getAttribute("src") + " loop=" + sound.getAttribute("loop") : "",
    };
  });
  if (!state) return null;
  const memo = frameNamed(page, "memo");
  // The memo frame shows the description page of the picture: "memos/NAME.htm".
  const m = memo ? /\/(memos\/[^/]+\.htm)$/.exec(memo.url()) : null;
  state.memo = m ? m[1] : "";
  return state;
}

async function clickIn(frame, selector) {
  const handle = await frame.$(selector);
  if (!handle) {
    problems.push(`slide show: nothing to click at ${selector}`);
    return false;
  }
  await handle.click();
  return true;
}

async function slideShow(browser) {
  const page = await browser.newPage();
  watch(page, () => "slide show");
  await page.setViewport({ width: 1024, height: 768 });
  await page.goto(pathToFileURL(path.join(album, "index.htm")).href, { waitUntil: "load" });
  await sleep(300);
  const menu = frameNamed(page, "menu_frame");
  if (!menu) {
    problems.push("slide show: no frame menu_frame");
    return;
  }
  const hasMemo = !!frameNamed(page, "memo");

  // Start from the first thumbnail.
  if (!(await clickIn(menu, "a[onclick] img"))) return;
  // Navigations of the memo frame are asynchronous: wait for them too.
  let s = await waitFor("the first picture and its description", async () => {
    const st = await slideState(page);
    return st && st.loaded && (!hasMemo || st.memo !== "") ? st : null;
  });
  if (!s) return;
  steps.push({ action: "thumbnail", ...s });
  const first = s.picture;

  // One step forward.
  const show = () => frameNamed(page, "principale");
  await clickIn(show(), 'img[alt="Next"]');
  s = await waitFor("the next picture and its description", async () => {
    const st = await slideState(page);
    return st && st.loaded && st.picture !== first && (!hasMemo || (st.memo !== "" && st.memo !== steps[0].memo))
      ? st
      : null;
  });
  if (!s) return;
  steps.push({ action: "next", ...s });
  const second = s.picture;

  // Play at the shortest pace, then stop.
  await show().evaluate(() => {
    document.getElementById("tempo").value = "3000";
  });
  await clickIn(show(), 'img[alt="Play Album"]');
  s = await waitFor("the playing icon", async () => {
    const st = await slideState(page);
    return st && /play2/.test(st.play) ? st : null;
  });
  if (!s) return;
  steps.push({ action: "play", ...s });
  s = await waitFor(
    "the show to move on",
    async () => {
      const st = await slideState(page);
      return st && st.loaded && st.picture !== second ? st : null;
    },
    9000
  );
  if (!s) return;
  steps.push({ action: "played", ...s });
  await clickIn(show(), 'img[alt="Stop"]');
  s = await waitFor("the stopped icon", async () => {
    const st = await slideState(page);
    return st && /play1/.test(st.play) ? st : null;
  });
  if (!s) return;
  steps.push({ action: "stop", ...s });
  const stopped = s.picture;
  await sleep(3600);
  s = await slideState(page);
  if (!s || s.picture !== stopped) problems.push("slide show: it went on after Stop");
  if (screenshot) await page.screenshot({ path: screenshot });
  await page.close();
}

(async () => {
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath,
      headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-extensions"],
    });
    await crawl(browser);
    if (withSlideShow) await slideShow(browser);
  } catch (e) {
    problems.push(`check failed: ${e && e.stack ? e.stack : e}`);
  } finally {
    if (browser) await browser.close();
  }
  process.stdout.write(JSON.stringify({ visited, steps, problems }, null, 1) + "\n");
  process.exit(problems.length === 0 ? 0 : 1);
})();
