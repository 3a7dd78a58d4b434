"use strict";
// The page's side of the web GUI: one WebSocket to the TNC, a stream of messages
// (a base-128 length, a type byte, "|", the fields) decoded into the display, and a
// few requests back (type byte, "~", fields). Text from the TNC (call signs, frame
// names, host lines) is only ever set as text, never parsed as markup.

const WG_SSIZE = 10000;
const WG_RSIZE = 512;
const COLOURS = [
  [0x30, 0x12, 0x3B], [0x41, 0x43, 0xA7], [0x47, 0x71, 0xE9], [0x3E, 0x9B, 0xFE],
  [0x22, 0xC5, 0xE2], [0x1A, 0xE4, 0xB6], [0x46, 0xF8, 0x84], [0x88, 0xFF, 0x4E],
  [0xB9, 0xF6, 0x35], [0xE1, 0xDD, 0x37], [0xFA, 0xBA, 0x39], [0xFD, 0x8D, 0x27],
  [0xF0, 0x5B, 0x12], [0xD6, 0x35, 0x06], [0xAF, 0x18, 0x01], [0x7A, 0x04, 0x03],
  [0, 0, 0], [255, 255, 255], [0xD0, 0xD0, 0xD0], [0xFF, 0x00, 0xFF],
];
const HOSTKINDS = {
  Q: "QueueCommandToHost(): ", C: "SendCommandToHost(): ", T: "SendCommandToHostQuiet(): ",
  R: "SendReplyToHost(): ", F: "CommandFromHost(): ",
};

let ws = null;
let connected = false;
let closing = false;
let bandwidth = -1;
let isbusy = false;
let devmode = false;
let plotscale = 1;
let lasttxframe = "";
let lastrxframe = "";
let rxtimer = null;
let overflowtimer = null;
let underflowtimer = null;
const history = [];
let historypos = 0;
const rdata = { buf: new Uint8Array(2 * WG_SSIZE), len: 0, pos: 0 };

const $ = (id) => document.getElementById(id);
const show = (id) => $(id).classList.remove("hidden");
const hide = (id) => $(id).classList.add("hidden");
const setVisible = (id, on) => $(id).classList.toggle("invisible", !on);
const stamp = () => "[" + new Date().toISOString() + "]";
const decoder = new TextDecoder();
const text = (bytes) => decoder.decode(bytes);
const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");

function log(line) {
  const area = $("text-log");
  area.value += line + "\n";
  area.scrollTop = area.scrollHeight;
}

// ---- sending ----

function encodeUvint(value) {
  const out = [];
  do {
    let b = value & 0x7F;
    value = Math.floor(value / 128);
    if (value) b |= 0x80;
    out.push(b);
  } while (value);
  return out;
}

function sendMsg(body) {
  if (!connected) {
    alert("Not connected!");
    return;
  }
  if (body.length < 2 || body[1] !== 0x7E) {
    alert("ERROR: Invalid message.  second byte is not '~'.");
    return;
  }
  const prefix = encodeUvint(body.length);
  if (prefix.length + body.length > WG_RSIZE) {
    alert("ERROR: data to send to velmora is too big.  Discarding.");
    return;
  }
  const msg = new Uint8Array(prefix.length + body.length);
  msg.set(prefix, 0);
  msg.set(body, prefix.length);
  ws.send(msg);
}

const sendType = (letter, rest = []) => sendMsg(Uint8Array.from([letter.charCodeAt(0), 0x7E, ...rest]));
const sendValue = (type, value) => sendMsg(Uint8Array.from([type, 0x7E, value]));

// ---- drawing ----

function drawGrid() {
  const c = $("constellation").getContext("2d");
  const s = plotscale;
  c.strokeStyle = "#F0F";
  c.lineWidth = 1;
  c.beginPath();
  c.moveTo(0, 45 * s + 0.5);
  c.lineTo(90 * s, 45 * s + 0.5);
  c.moveTo(45 * s + 0.5, 0);
  c.lineTo(45 * s + 0.5, 90 * s);
  c.stroke();
}

function drawConstellation(points) {
  const c = $("constellation").getContext("2d");
  const s = plotscale;
  c.fillStyle = "#000";
  c.fillRect(0, 0, 90 * s, 90 * s);
  c.fillStyle = "#FFF";
  for (let i = 0; i + 2 < points.length; i += 3) c.fillRect(points[i] * s, points[i + 1] * s, s, s);
  drawGrid();
}

function bandEdges() {
  const half = bandwidth / 2 / 11.719;
  return [103 - half, 103 + half];
}

function drawSpectrum(levels) {
  const c = $("spectrum").getContext("2d");
  const s = plotscale;
  c.fillStyle = "#000";
  c.fillRect(0, 0, 205 * s, 50 * s);
  c.beginPath();
  c.moveTo(0, 50 * s);
  for (let i = 0; i < levels.length; ++i) {
    c.lineTo(2 * i * s, (50 - (levels[i] >> 4) * 50 / 16) * s);
    c.lineTo((2 * i + 1) * s, (50 - (levels[i] & 15) * 50 / 16) * s);
  }
  c.lineTo(205 * s, 50 * s);
  c.closePath();
  c.fillStyle = "#CCC";
  c.strokeStyle = "#CCC";
  c.fill();
  c.stroke();
  if (bandwidth > 0) {
    c.strokeStyle = isbusy ? "#F0F" : "#DDD";
    c.beginPath();
    for (const x of bandEdges()) {
      c.moveTo(x * s, 0);
      c.lineTo(x * s, 50 * s);
    }
    c.stroke();
  }
}

function shiftWaterfall(rows) {
  const cv = $("waterfall");
  const c = cv.getContext("2d");
  c.drawImage(cv, 0, 0, cv.width, cv.height - rows, 0, rows, cv.width, cv.height - rows);
}

function paintRow(indexOf) {
  const s = plotscale;
  const cv = $("waterfall");
  const c = cv.getContext("2d");
  shiftWaterfall(s);
  const width = 206 * s;
  const row = c.createImageData(width, 1);
  for (let x = 0; x < width; ++x) {
    const col = COLOURS[indexOf(x)];
    row.data.set([col[0], col[1], col[2], 255], 4 * x);
  }
  for (let y = 0; y < s; ++y) c.putImageData(row, 0, y);
}

function addWaterfallLine(levels) {
  const s = plotscale;
  const marks = new Map();
  marks.set(103 * s, 16);
  if (bandwidth > 0) {
    for (const x of bandEdges()) {
      const px = Math.round(s * x);
      marks.set(px, isbusy ? 19 : 18);
      marks.set(px + 1, isbusy ? 19 : 18);
    }
  }
  paintRow((x) => {
    if (marks.has(x)) return marks.get(x);
    const bin = Math.floor(x / s);
    const b = levels[bin >> 1];
    if (b === undefined) return 0;
    return bin & 1 ? b & 15 : b >> 4;
  });
}

function clearCanvas(id, w, h) {
  const c = $(id).getContext("2d");
  c.fillStyle = "#000";
  c.fillRect(0, 0, w * plotscale, h * plotscale);
}

function setPlotScale(scale) {
  plotscale = Math.min(8, Math.max(1, scale));
  $("plotscaleslider").value = plotscale;
  for (const [id, w, h] of [["spectrum", 205, 50], ["waterfall", 205, 100], ["constellation", 90, 90]]) {
    $(id).width = w * plotscale;
    $(id).height = h * plotscale;
  }
  clearCanvas("waterfall", 205, 100);
  clearCanvas("constellation", 90, 90);
  clearCanvas("spectrum", 205, 50);
  drawGrid();
}

// ---- receiving ----

function markRepeat(name, last) {
  return (name.endsWith(".E") || name.endsWith(".O")) && name === last ? name + " (REPEATED TYPE)" : name;
}

function restartTimer(timer, ms, done) {
  if (timer) clearTimeout(timer);
  return setTimeout(done, ms);
}

function handle(type, body) {
  const t = String.fromCharCode(type);
  switch (type >= 0x20 && type <= 0x7D ? t : type) {
    case "a": alert(body.length ? text(body) : "ERROR: Invalid 'Alert' message received."); return;
    case "B": isbusy = true; setVisible("busy", true); return;
    case "b": isbusy = false; setVisible("busy", false); return;
    case "C":
      if (!body.length) {
        log("Clear my callsign");
        $("mycall").textContent = "(MYCALL NOT SET)";
      } else {
        log("My callsign = " + text(body));
        $("mycall").textContent = text(body);
      }
      return;
    case "c":
      if (!body.length) {
        log(stamp() + "  Clear remote callsign.  Was " + $("rcall").textContent);
        $("rcall").textContent = "";
      } else {
        log(stamp() + "  Remote callsign = " + text(body));
        $("rcall").textContent = text(body);
      }
      return;
    case "D": devmode = true; show("devmode"); log("DevMode Enabled"); return;
    case "F": {
      const name = text(body);
      const shown = markRepeat(name, lasttxframe);
      if (shown === name && name.length) lasttxframe = name;
      if (name.length) log("TX Frame Type = " + shown);
      const el = $("txtype");
      el.textContent = shown;
      el.classList.remove("txnak", "txack");
      if (name.startsWith("DataNAK")) el.classList.add("txnak");
      if (name.startsWith("DataACK")) el.classList.add("txack");
      return;
    }
    case "f": {
      if (!body.length) return;
      const st = String.fromCharCode(body[0]);
      const name = text(body.subarray(1));
      const shown = markRepeat(name, lastrxframe);
      const el = $("rxtype");
      el.classList.remove("rxstate_none", "rxstate_pending", "rxstate_ok", "rxstate_fail");
      if (rxtimer) clearTimeout(rxtimer);
      rxtimer = null;
      if (st === "P") {
        el.classList.add("rxstate_pending");
      } else if (st === "O" || st === "F") {
        el.classList.add(st === "O" ? "rxstate_ok" : "rxstate_fail");
        log("RX: " + name + (st === "O" ? " PASS" : " FAIL"));
        rxtimer = setTimeout(() => {
          el.textContent = "";
          el.classList.remove("rxstate_ok", "rxstate_fail", "rxstate_pending");
          el.classList.add("rxstate_none");
          rxtimer = null;
        }, 5000);
        if (shown === name) lastrxframe = name;
      } else {
        alert("Invalid state for RX Frame Type.");
        el.classList.add("rxstate_none");
      }
      el.textContent = shown;
      return;
    }
    case "H": {
      if (!devmode) console.warn("Host message outside dev mode");
      const kind = body.length ? String.fromCharCode(body[0]) : "";
      log((HOSTKINDS[kind] || "") + text(body.subarray(1)));
      return;
    }
    case "h":
      if (!devmode) console.warn("Host data outside dev mode");
      log("Data (text) to Host: (" + text(body.subarray(0, 3)) + ") " + text(body.subarray(3)));
      return;
    case "m": log("Protocol Mode = " + text(body)); $("protocolmode").textContent = text(body); return;
    case "P": {
      setVisible("ptt", true);
      clearCanvas("spectrum", 205, 50);
      const s = plotscale;
      shiftWaterfall(s);
      const c = $("waterfall").getContext("2d");
      c.fillStyle = "#FFF";
      c.fillRect(0, 0, 206 * s, 2 * s);
      return;
    }
    case "p":
      setVisible("ptt", false);
      $("txtype").textContent = "";
      $("txtype").classList.remove("txnak", "txack");
      return;
    case "R": show("irs"); if (devmode) log("IRS = true"); return;
    case "r": hide("irs"); return;
    case "S": show("iss"); if (devmode) log("ISS = true"); return;
    case "s": hide("iss"); return;
    case "t": {
      const name = text(body);
      log(name === "DISC" ? stamp() + "  State = " + name : "State = " + name);
      $("state").textContent = name;
      return;
    }
    case 0x81: {
      const level = body[0] || 0;
      $("rcvlvl").value = level;
      if (level >= 148) {
        show("rcvoverflow");
        overflowtimer = restartTimer(overflowtimer, 5000, () => hide("rcvoverflow"));
      } else if (level <= 2) {
        show("rcvunderflow");
        underflowtimer = restartTimer(underflowtimer, 1000, () => hide("rcvunderflow"));
      }
      return;
    }
    case 0x8A: {
      const q = body[0];
      const r = { buf: body, len: body.length, pos: 1 };
      const e = decodeUvint(r);
      const m = e < 0 ? -1 : decodeUvint(r);
      if (m < 0) {
        alert("ERROR: Invalid quality data.");
        return;
      }
      log("RX Quality = " + q + "/100");
      log("RX RS Errors = " + e + "/" + m);
      $("quality").textContent = "Quality: " + q + "/100";
      $("rserrs").textContent = "RS Errors: " + e + "/" + m;
      return;
    }
    case 0x8B:
      if (!body.length) {
        alert("Error: Invalid bandwidth.");
        return;
      }
      bandwidth = 10 * body[0];
      log("Bandwidth = " + body[0]);
      return;
    case 0x8C: addWaterfallLine(body); drawSpectrum(body); return;
    case 0x8D:
      $("driveleveltext").textContent = body[0];
      $("drivelevelslider").value = body[0];
      if (devmode) log("DriveLevel = " + body[0]);
      return;
    case 0x8E: drawConstellation(body); return;
    case 0x8F:
      if (!devmode) console.warn("Host data outside dev mode");
      log("Data (non-text) to Host: (" + text(body.subarray(0, 3)) + ") " + hex(body.subarray(3)));
      return;
    case 0x9A:
      $("avglentext").textContent = body[0];
      $("avglenslider").value = body[0];
      if (devmode) log("AvgLen = " + body[0]);
      return;
    default:
      log("WARNING: Received an unexpected message of type=" + type + " and length=" + (body.length + 2));
      log(type >= 0x20 && type <= 0x7D ? "message (text): " + text(body) : "message (hex): " + hex(body));
  }
}

// The value at r.pos (advancing it), or -1 leaving it when the buffer ends inside.
function decodeUvint(r) {
  let value = 0;
  let mult = 1;
  for (let i = r.pos; i < r.len; ++i) {
    value += (r.buf[i] & 0x7F) * mult;
    mult *= 128;
    if (!(r.buf[i] & 0x80)) {
      r.pos = i + 1;
      return value;
    }
  }
  return -1;
}

function fatal(message) {
  alert(message);
  closeFromPage();
}

function parseMessages() {
  for (;;) {
    const start = rdata.pos;
    const len = decodeUvint(rdata);
    if (len < 0) break;
    if (len === 0) continue;
    if (rdata.len - rdata.pos < len) {
      rdata.pos = start;
      break;
    }
    const body = rdata.buf.subarray(rdata.pos, rdata.pos + len);
    if (len < 1) return fatal("Message type not available.  Closing connection.");
    if (len < 2 || body[1] !== 0x7C) return fatal("Invalid message structure.  Closing connection.");
    rdata.pos += len;
    handle(body[0], body.subarray(2));
  }
  rdata.buf.copyWithin(0, rdata.pos, rdata.len);
  rdata.len -= rdata.pos;
  rdata.pos = 0;
}

function onMessage(ev) {
  if (!(ev.data instanceof ArrayBuffer)) return fatal("Unexpected WS data format.  Closing connection.");
  const data = new Uint8Array(ev.data);
  if (rdata.len + data.length > rdata.buf.length) return fatal("ERROR.  rdata.buf overrun.  Closing connection.");
  rdata.buf.set(data, rdata.len);
  rdata.len += data.length;
  parseMessages();
}

function closeFromPage() {
  if (closing || !ws) return;
  closing = true;
  ws.close();
}

function connect() {
  if (!("WebSocket" in window)) throw new Error("WebSocket NOT supported by your Browser!");
  ws = new WebSocket("ws://" + window.location.host + "/ws");
  ws.binaryType = "arraybuffer";
  ws.onopen = () => {
    connected = true;
    hide("lostcon");
    sendType("0");
  };
  ws.onerror = () => {
    connected = false;
    show("lostcon");
  };
  ws.onclose = () => {
    connected = false;
    show("lostcon");
  };
  ws.onmessage = onMessage;
}

// ---- controls ----

// A slider sends at most one value per 250 ms while it moves.
function bindSlider(sliderId, textId, type, minus, plus) {
  const slider = $(sliderId);
  let timer = null;
  slider.addEventListener("input", () => {
    if (timer) return;
    timer = setTimeout(() => {
      timer = null;
      if (textId) $(textId).textContent = slider.value;
      if (type) sendValue(type, Number(slider.value));
      else setPlotScale(Number(slider.value));
    }, 250);
  });
  const step = (d) => {
    const v = Math.min(Number(slider.max), Math.max(Number(slider.min), Number(slider.value) + d));
    slider.value = v;
    if (textId) $(textId).textContent = v;
    if (type) sendValue(type, v);
    else setPlotScale(v);
  };
  $(minus).addEventListener("click", () => step(-1));
  $(plus).addEventListener("click", () => step(1));
}

function hexBytes(digits) {
  const clean = digits.replace(/\s+/g, "");
  const out = [];
  for (let i = 0; i + 1 < clean.length; i += 2) {
    const pair = clean.substr(i, 2);
    if (!/^[0-9a-fA-F]{2}$/.test(pair)) break;
    out.push(parseInt(pair, 16));
  }
  return out;
}

function onHostCommandKey(ev) {
  const input = $("hostcommand");
  if (!devmode) return;
  if (ev.key === "ArrowUp") {
    if (historypos > 0) input.value = history[--historypos];
    ev.preventDefault();
  } else if (ev.key === "ArrowDown") {
    if (historypos < history.length - 1) input.value = history[++historypos];
    else {
      historypos = history.length;
      input.value = "";
    }
    ev.preventDefault();
  } else if (ev.key === "Enter" && input.value.length) {
    const line = input.value;
    if (line.startsWith("CPLOT ")) drawConstellation(hexBytes(line.substr(6)));
    else sendMsg(Uint8Array.from([0x48, 0x7E, ...new TextEncoder().encode(line)]));
    history.push(line);
    if (history.length > 100) history.shift();
    historypos = history.length;
    input.value = "";
  }
}

function toggle(boxId, buttonId, showText, hideText) {
  const box = $(boxId);
  const on = box.classList.contains("hidden");
  box.classList.toggle("hidden", !on);
  $(buttonId).textContent = on ? hideText : showText;
}

function start() {
  $("avglenslider").max = 10;
  bindSlider("drivelevelslider", "driveleveltext", 0x8D, "decrease-drivelevel", "increase-drivelevel");
  bindSlider("avglenslider", "avglentext", 0x9A, "decrease-avg", "increase-avg");
  bindSlider("plotscaleslider", null, 0, "decrease-scale", "increase-scale");
  $("send2tone").addEventListener("click", () => sendType("2"));
  $("sendid").addEventListener("click", () => sendType("I"));
  $("clearlog").addEventListener("click", () => { $("text-log").value = ""; });
  $("loghider").addEventListener("click", () => toggle("logdiv", "loghider", "Show Log", "Hide Log"));
  $("infohider").addEventListener("click", () => toggle("info", "infohider", "Show Help", "Hide Help"));
  $("text-log").addEventListener("keydown", (ev) => {
    if (ev.keyCode < 33 || ev.keyCode > 40) ev.preventDefault();
  });
  $("hostcommand").addEventListener("keydown", onHostCommandKey);
  $("hostcommand").value = "";
  $("text-log").value = stamp() + "\n";
  setPlotScale(1);
  connect();
}

window.addEventListener("load", start);
