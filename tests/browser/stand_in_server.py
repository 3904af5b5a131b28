# A stand-in for the web service, for tests: serves fixture files from a
# folder on 127.0.0.1 at a free port (written to PORTFILE), logs every
# request path to LOG, and holds a reply until its release file appears.
#
# ROOT/routes.txt: one route a line, "SUBSTRING FILE [hold]": the first
# route whose substring occurs in the request path answers with ROOT/FILE
# (404 when that file is missing); with "hold" the reply waits until
# ROOT/release-FILE exists.
import http.server
import os
import sys
import time

root, log, portfile = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(log, "a") as f:
            f.write(self.path + "\n")
        routes = []
        if os.path.exists(os.path.join(root, "routes.txt")):
            with open(os.path.join(root, "routes.txt")) as f:
                routes = [line.split() for line in f if line.strip()]
        for route in routes:
            if route[0] in self.path:
                name = route[1]
                if len(route) > 2 and route[2] == "hold":
                    release = os.path.join(root, "release-" + name)
                    for _ in range(6000):
                        if os.path.exists(release):
                            break
                        time.sleep(0.01)
                path = os.path.join(root, name)
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        data = f.read()
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                    return
                break
        self.send_error(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(portfile + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(portfile + ".part", portfile)
server.serve_forever()
