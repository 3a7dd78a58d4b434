#!/usr/bin/env python3
"""Stand-in for the outside services the callsign lookups and connection tests ask:
Callook, HamDB, RadioID, the HamQTH DXCC prefix service, the QRZ and HamQTH XML
callbooks with session logins, the repeater directory export, POTA, SOTA, the APRS
query and a portal. Replies follow the fields the program reads.

  fake_services.py --log FILE [--routes FILE]

Listens on 127.0.0.1 on a free port and prints "PORT <n>" on its first line. Every
request line and its headers go to the log file, one request per block ending in a
blank line. A routes file (JSON list) overrides answers per path, optionally per
query text: {"path": "/callook/Q1AA/json", "query": "", "status": 503, "body": "...",
"delay_ms": 0, "hold": false, "content_type": "text/plain"}; "hold" keeps the
connection open without an answer until the process ends.

The repeater directory answers "/repeaterbook/api/export.php" by state, city and
callsign (a top-level array) and "/repeaterbook/api/exportROW.php" by country and city
({"results": [...]}); the cities Forbidden, Broken, Garbage, Nowhere and Hold answer
403, 500, invalid JSON, an empty list and no answer at all. The connection test's
query (state 09) gets an empty result set.

Callsigns of the built-in data: W1AW (US, everywhere), K9NF (US, Callook NOT_FOUND),
VE3XYZ (Canada, HamDB and DXCC), Q9ZZZ (DXCC only), G4ABC (RadioID and DXCC). QRZ and
HamQTH accept user "op" with password "secret;&% pw"; a lookup whose callsign is
EXPIRE answers with an expired session until a fresh login has happened.
"""
import argparse
import json
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

GOOD_USER = "op"
GOOD_PASSWORD = "secret;&% pw"

CALLOOK = {
    "W1AW": {"status": "VALID", "type": "CLUB", "name": "ARRL HQ OPERATORS CLUB",
             "current": {"callsign": "W1AW", "operClass": ""},
             "address": {"line1": "225 MAIN ST", "line2": "NEWINGTON, CT 06111", "attn": ""},
             "location": {"latitude": "41.714775", "longitude": "-72.727260", "gridsquare": "FN31pr"},
             "otherInfo": {"grantDate": "07/23/2020", "expiryDate": "10/03/2030", "lastActionDate": "07/23/2020",
                           "frn": "0004511143", "ulsUrl": "http://example.invalid/uls"}},
}
HAMDB = {
    "W1AW": {"call": "W1AW", "class": "", "expires": "10/03/2030", "grid": "FN31pr", "lat": "41.714775",
             "lon": "-72.727260", "fname": "", "name": "ARRL HQ OPERATORS CLUB", "addr1": "225 MAIN ST",
             "addr2": "NEWINGTON", "state": "CT", "zip": "06111", "country": "United States"},
    "VE3XYZ": {"call": "VE3XYZ", "class": "A", "expires": "", "grid": "", "lat": "37.1247941",
               "lon": "-95.8370172", "fname": "Jean", "name": "Tremblay", "addr1": "1 Rue Principale",
               "addr2": "Ottawa", "state": "ON", "zip": "K1A 0B1", "country": "Canada"},
}
RADIOID = {
    "G4ABC": {"id": 2345678, "radio_id": 2345678, "callsign": "G4ABC", "fname": "Alan", "surname": "Brown",
              "city": "Leeds", "state": "England", "country": "United Kingdom"},
}
DXCC = {
    "VE3XYZ": ("Canada", "Ontario", "NA", "-5", "4", "4", "1", "45.0", "-79.0"),
    "Q9ZZZ": ("Fictland", "", "EU", "+1", "14", "27", "999", "50.5", "10.25"),
    "G4ABC": ("England", "", "EU", "0", "14", "27", "223", "52.0", "-1.5"),
    "W1AW": ("United States", "Connecticut", "NA", "-5", "5", "8", "291", "41.7", "-72.7"),
}


def repeater(call, city, state, freq, inp, lat, lon, pl="", tsq="", status="On-air", fm="Yes", use="OPEN"):
    return {"State ID": "26", "Rptr ID": 0, "Frequency": freq, "Input Freq": inp,
            "PL": pl, "TSQ": tsq, "Nearest City": city, "Landmark": "", "County": "", "State": state,
            "Country": "United States", "Lat": lat, "Long": lon, "Precise": 0, "Callsign": call, "Use": use,
            "Operational Status": status, "FM Analog": fm, "DMR": "No", "D-Star": "No", "Last Edited": "2026-01-02"}


# Michigan: Detroit and its neighbours, one far to the north, entries the import drops.
MICHIGAN = [
    repeater("Q8DET", "Detroit", "Michigan", "146.7600", "146.1600", "42.3314", "-83.0458", "100.0", "100.0"),
    repeater("Q8DET", "Detroit", "Michigan", "442.1000", "447.1000", "42.3314", "-83.0458", "D023N", ""),
    repeater("Q8DBN", "Dearborn", "Michigan", "145.3300", "144.7300", "42.3223", "-83.1763", "67.0", ""),
    repeater("Q8AA", "Ann Arbor", "Michigan", "145.2300", "144.6300", "42.2808", "-83.7430", "100.0", "103.5"),
    repeater("Q8MQT", "Marquette", "Michigan", "146.9400", "146.3400", "46.5436", "-87.3954", "100.0", ""),
    repeater("Q8OFF", "Detroit", "Michigan", "147.0000", "147.6000", "42.3314", "-83.0458", status="Off-air"),
    repeater("Q8DIG", "Detroit", "Michigan", "145.1100", "144.5100", "42.3314", "-83.0458", fm="No"),
    repeater("Q8ZRO", "Detroit", "Michigan", "0", "0", "42.3314", "-83.0458"),
    repeater("Q9RPT", "", "Michigan", "224.5000", "222.9000", "", "", "DCS 411I", "", use="CLOSED"),
]
MICHIGAN[8]["State"] = ""
GERMANY = [
    {"Callsign": "QB0BER", "Frequency": "439.0750", "Input Freq": "431.4750", "PL": "", "TSQ": "",
     "Nearest City": "Berlin", "State": "Berlin", "Country": "Germany", "Lat": "52.5200", "Long": "13.4050",
     "Operational Status": "On-Air", "FM Analog": "Yes", "Use": "OPEN"},
    {"Callsign": "QB0MUC", "Frequency": "145.6000", "Input Freq": "145.0000", "PL": "", "TSQ": "",
     "Nearest City": "Munich", "State": "Bavaria", "Country": "Germany", "Lat": "48.1351", "Long": "11.5820",
     "Operational Status": "On-Air", "FM Analog": "Yes", "Use": "OPEN"},
]
DIRECTORY_FAILURES = {"forbidden": (403, "Forbidden"), "broken": (500, "Internal error"),
                      "garbage": (200, "{\"results\": [ not json"), "nowhere": (200, "[]")}


class State:
    lock = threading.Lock()
    qrz_key = ""
    hamqth_id = ""
    counter = 0
    expired_once = False
    routes = []
    log = None


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def record(self):
        with State.lock:
            with open(State.log, "a", encoding="utf-8") as f:
                f.write(self.requestline + "\n")
                for k, v in self.headers.items():
                    f.write(f"{k}: {v}\n")
                f.write("\n")

    def reply(self, status, body, content_type="text/plain", head=False):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        if not head:
            self.wfile.write(data)
        self.close_connection = True

    def override(self, path, query):
        for r in State.routes:
            if r.get("path") == path and ("query" not in r or r["query"] == query):
                return r
        return None

    def do_HEAD(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        r = self.override(url.path, url.query)
        if r:
            return self.answer_route(r, head=True)
        if url.path.startswith("/portal/ok"):
            return self.reply(200, "", head=True)
        if url.path.startswith("/portal/"):
            return self.reply(401, "", head=True)
        return self.reply(404, "", head=True)

    def answer_route(self, r, head=False):
        if r.get("hold"):
            while True:
                time.sleep(1)
        if r.get("delay_ms"):
            time.sleep(r["delay_ms"] / 1000.0)
        return self.reply(r.get("status", 200), r.get("body", ""), r.get("content_type", "text/plain"), head)

    def do_GET(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        path, query = url.path, url.query
        r = self.override(path, query)
        if r:
            return self.answer_route(r)
        q = dict(urllib.parse.parse_qsl(query.replace(";", "&"), keep_blank_values=True))
        parts = path.strip("/").split("/")
        if parts[0] == "callook" and len(parts) == 3:
            call = urllib.parse.unquote(parts[1]).upper()
            body = CALLOOK.get(call, {"status": "NOT_FOUND"})
            if call == "K9NF":
                body = {"status": "NOT_FOUND"}
            return self.reply(200, json.dumps(body), "application/json")
        if parts[0] == "hamdb" and len(parts) == 5:
            call = urllib.parse.unquote(parts[2]).upper()
            if call in HAMDB:
                body = {"hamdb": {"version": "1", "callsign": HAMDB[call], "messages": {"status": "OK"}}}
            else:
                body = {"hamdb": {"version": "1", "callsign": {"call": "NOT_FOUND"},
                                  "messages": {"status": "NOT_FOUND"}}}
            return self.reply(200, json.dumps(body), "application/json")
        if path == "/radioid/api/dmr/user/":
            call = q.get("callsign", "").upper()
            results = [RADIOID[call]] if call in RADIOID else []
            return self.reply(200, json.dumps({"count": len(results), "results": results}), "application/json")
        if path == "/hamqth/dxcc.php":
            call = q.get("callsign", "").upper()
            if call in DXCC:
                n, d, c, u, waz, itu, adif, lat, lng = DXCC[call]
                body = (f"<?xml version=\"1.0\"?><HamQTH><dxcc><callsign>{call}</callsign><name>{n}</name>"
                        f"<details>{d}</details><continent>{c}</continent><utc>{u}</utc><waz>{waz}</waz>"
                        f"<itu>{itu}</itu><lat>{lat}</lat><lng>{lng}</lng><adif>{adif}</adif></dxcc></HamQTH>")
            else:
                body = "<?xml version=\"1.0\"?><HamQTH><dxcc><adif>0</adif></dxcc></HamQTH>"
            return self.reply(200, body, "text/xml")
        if path == "/qrz/xml/current/":
            return self.qrz(q)
        if path == "/hamqth/xml.php":
            return self.hamqth(q)
        if path in ("/repeaterbook/api/export.php", "/repeaterbook/api/exportROW.php"):
            return self.directory(path.endswith("ROW.php"), q)
        if path == "/pota/spot/activator":
            return self.reply(200, json.dumps([{"activator": "W1AW", "reference": "US-0001"}]), "application/json")
        if path == "/sota/api/spots/10/all":
            return self.reply(200, "[]", "application/json")
        if path == "/aprs/api/get":
            ok = q.get("apikey") == GOOD_PASSWORD
            body = {"result": "ok", "found": 1} if ok else {"result": "fail", "description": "auth failed"}
            return self.reply(200, json.dumps(body, separators=(",", ":")), "application/json")
        if path.startswith("/wrl/"):
            return self.reply(200, "<html>WRL</html>", "text/html")
        return self.reply(404, "not found")

    def directory(self, rest_of_world, q):
        city = q.get("city", "")
        if city.lower() == "hold":
            while True:
                time.sleep(1)
        if city.lower() in DIRECTORY_FAILURES:
            status, body = DIRECTORY_FAILURES[city.lower()]
            return self.reply(status, body, "application/json")
        if rest_of_world:
            rows = GERMANY if q.get("country", "").lower() == "germany" else []
        elif q.get("state_id") == "26" or ("callsign" in q and "state_id" not in q):
            rows = MICHIGAN
        else:
            return self.reply(200, json.dumps({"count": 0, "results": []}), "application/json")
        if city:
            rows = [r for r in rows if r["Nearest City"].lower() == city.lower()]
        if "callsign" in q:
            rows = [r for r in rows if r["Callsign"].upper() == q["callsign"].upper()]
        body = {"count": len(rows), "results": rows} if rest_of_world else rows
        return self.reply(200, json.dumps(body), "application/json")

    def qrz(self, q):
        if "username" in q:
            if q.get("username") == GOOD_USER and q.get("password") == GOOD_PASSWORD:
                with State.lock:
                    State.counter += 1
                    State.qrz_key = f"qrzkey{State.counter}"
                    key = State.qrz_key
                return self.reply(200, f"<QRZDatabase><Session><Key>{key}</Key><SubExp>Wed Jan 1 2031</SubExp>"
                                       "</Session></QRZDatabase>", "text/xml")
            return self.reply(200, "<QRZDatabase><Session><Error>Username/password incorrect</Error></Session>"
                                   "</QRZDatabase>", "text/xml")
        key, call = q.get("s", ""), q.get("callsign", "").upper()
        with State.lock:
            valid = key != "" and key == State.qrz_key
            if call == "EXPIRE" and valid and not State.expired_once:
                State.expired_once = True
                State.qrz_key = ""
                valid = False
        if not valid:
            return self.reply(200, "<QRZDatabase><Session><Error>Session Timeout</Error></Session></QRZDatabase>",
                              "text/xml")
        if call in ("W1AW", "EXPIRE", "G4ABC"):
            nick = "Hiram" if call == "W1AW" else "Al"
            return self.reply(200, f"<QRZDatabase><Callsign><call>{call}</call><fname>Alan</fname>"
                                   f"<name>Brown &amp; Co</name><nickname>{nick}</nickname><addr1>1 Road</addr1>"
                                   "<addr2>Leeds</addr2><state></state><zip>LS1</zip><country>England</country>"
                                   "<lat>53.8</lat><lon>-1.55</lon><cqzone>14</cqzone><ituzone>27</ituzone>"
                                   "<dxcc>223</dxcc><class>E</class></Callsign><Session>"
                                   f"<Key>{key}</Key></Session></QRZDatabase>", "text/xml")
        return self.reply(200, f"<QRZDatabase><Session><Error>Not found: {xml_escape(call)}</Error><Key>{key}</Key>"
                               "</Session></QRZDatabase>", "text/xml")

    def hamqth(self, q):
        if "u" in q:
            if q.get("u") == GOOD_USER and q.get("p") == GOOD_PASSWORD:
                with State.lock:
                    State.counter += 1
                    State.hamqth_id = f"hqid{State.counter}"
                    sid = State.hamqth_id
                return self.reply(200, f"<HamQTH><session><session_id>{sid}</session_id></session></HamQTH>",
                                  "text/xml")
            return self.reply(200, "<HamQTH><session><error>Wrong user name or password</error></session></HamQTH>",
                              "text/xml")
        sid, call = q.get("id", ""), q.get("callsign", "").upper()
        with State.lock:
            valid = sid != "" and sid == State.hamqth_id
        if not valid:
            return self.reply(200, "<HamQTH><session><error>Session does not exist or expired</error></session>"
                                   "</HamQTH>", "text/xml")
        if call in ("G4ABC", "W1AW"):
            return self.reply(200, f"<HamQTH><search><callsign>{call}</callsign><nick>Al</nick>"
                                   "<adr_name>Alan Brown</adr_name><adr_street1>1 Road</adr_street1>"
                                   "<adr_city>Leeds</adr_city><country>England</country><continent>EU</continent>"
                                   "<cq>14</cq><itu>27</itu><latitude>53.8</latitude><longitude>-1.55</longitude>"
                                   "</search></HamQTH>", "text/xml")
        return self.reply(200, "<HamQTH><session><error>Callsign not found</error></session></HamQTH>", "text/xml")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--routes")
    args = parser.parse_args()
    State.log = args.log
    open(State.log, "w").close()
    if args.routes:
        with open(args.routes, encoding="utf-8") as f:
            State.routes = json.load(f)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
