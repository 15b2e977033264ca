#!/usr/bin/env python3
"""A recording HTTP peer for the Wine tests.

    request-bytes.py ADDRESS RECORD REPLY...

Listens on ADDRESS port 80. The n-th connection's request, up to and with the
blank line that ends its header, is written to RECORD as one line
"<n> <escaped bytes>"; then the n-th REPLY file's bytes are sent whole and the
connection is closed. A REPLY written FILE:SIZE is sent in pieces of SIZE
bytes a few milliseconds apart, so the client receives them one by one.
Connections beyond the replies are closed unanswered.
In the escaped form CR, LF and backslash are written \\r, \\n and \\\\, other
bytes outside printable ASCII as \\xNN, so every byte shows.
"""
import socket
import sys
import time


def escape(data):
    out = []
    for byte in data:
        if byte == 0x0D:
            out.append("\\r")
        elif byte == 0x0A:
            out.append("\\n")
        elif byte == 0x5C:
            out.append("\\\\")
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append("\\x%02X" % byte)
    return "".join(out)


def read_request(peer):
    # A GET has no body, so the header's blank line ends what the client
    # sends; a client that stays silent or closes ends it as well.
    peer.settimeout(15)
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = peer.recv(4096)
            if not chunk:
                break
            data += chunk
    except socket.timeout:
        pass
    return data


def send_reply(peer, reply):
    path, _, size = reply.partition(":")
    with open(path, "rb") as file:
        data = file.read()
    if not size:
        peer.sendall(data)
        return
    peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    size = int(size)
    try:
        for start in range(0, len(data), size):
            if start:
                time.sleep(0.005)
            peer.sendall(data[start:start + size])
    except OSError:
        # A client that wanted only the header has closed its side.
        pass


def main():
    address, record = sys.argv[1], sys.argv[2]
    replies = sys.argv[3:]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, 80))
    listener.listen(16)
    print("listening", flush=True)
    number = 0
    while True:
        peer, _ = listener.accept()
        number += 1
        request = read_request(peer)
        with open(record, "a") as file:
            file.write("%d %s\n" % (number, escape(request)))
        if number <= len(replies):
            send_reply(peer, replies[number - 1])
        peer.close()


if __name__ == "__main__":
    main()
