#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (corpus/<target>/) from valid inputs; run it after a target's input changes."""
import pathlib
import shutil
import struct

TOP = pathlib.Path(__file__).resolve().parent / "corpus"
MAGIC = b"Korvent_Optics-Tolvik"
MODELS = [4700, 4705, 2000, 6200, 6205, 5800, 5805, 5830, 5835, 7300, 7305, 9680, 9685, 9460, 9465, 4755]
MARKS = [0, 192, 193, 40819, 40820, 41228, 41229, 51616, 51617, 52107, 52108, 61314, 61315, 61704, 61705, 64000,
         64001]


def write(target, seeds):
    folder = TOP / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode())


def settings():
    return {
        "program": "[misc]\r\nlast_ip=192.168.1.10\r\n\r\n",
        "two_sections": "[b]\r\nx=1\r\n\r\n[a]\r\ny=\r\n\r\n",
        "hand_edited": "; written by hand\nstray=before any section\n  [MISC] \n Last_IP = 10.0.0.5 \nno equals\n"
                       "[misc]\nlast_ip=1.2.3.4\nlast_ip=5.6.7.8\nLAST_IP=9.9.9.9\n[Zeta]\nk10=a=b\nk9=\n",
    }


def numbers():
    texts = ["192.168.1.10", "10.0.0.1", "1.2.3", "1.2.3.", "1.2.3.4.5", "1..2.3", "300.1.1.1", "a.1.1.1",
             "-2147483648", "2147483647", "2147483648", "$FFFFFFFF", "0x7fffffff", "  +42", "-$80000000"]
    return {f"text{i:02}": t for i, t in enumerate(texts)}


def version_block(company=b"Korvent", parts=(1, 2, 3, 4)):
    return b"TVB1" + struct.pack("<4HH", *parts, len(company)) + company


def elf(block, wide):
    """A file holding nothing but the ELF header, the version block's section and the section names."""
    names = b"\0tessaru_version\0.shstrtab\0"
    header_size, entry_size = (64, 64) if wide else (52, 40)
    block_at = header_size
    names_at = block_at + len(block)
    table_at = names_at + len(names)
    ident = b"\x7fELF" + bytes([2 if wide else 1, 1, 1]) + bytes(9)
    if wide:
        header = ident + struct.pack("<HHIQQQIHHHHHH", 2, 62, 1, 0, 0, table_at, 0, 64, 0, 0, 64, 3, 2)
        section = lambda name, kind, at, size: struct.pack("<IIQQQQIIQQ", name, kind, 0, 0, at, size, 0, 0, 1, 0)
    else:
        header = ident + struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, 0, 0, table_at, 0, 52, 0, 0, 40, 3, 2)
        section = lambda name, kind, at, size: struct.pack("<IIIIIIIIII", name, kind, 0, 0, at, size, 0, 0, 1, 0)
    table = bytes(entry_size) + section(1, 1, block_at, len(block)) + section(17, 3, names_at, len(names))
    return header + block + names + table


def version_blocks():
    return {
        "elf64_maker": elf(version_block(), True),
        "elf32_other_firm": elf(version_block(b"  Norsk Optik AS\t", (5, 6, 7, 300)), False),
        "elf64_no_company": elf(version_block(b"", (2, 0, 0, 0)), True),
    }


def reply(mac, ip, kind=1, extra=b""):
    return MAGIC + bytes([kind]) + bytes(mac) + bytes(ip) + extra


def counted(*datagrams):
    return b"".join(bytes([len(d)]) + d for d in datagrams)


def discovery():
    one = [2, 0, 0, 0, 0, 1]
    two = [2, 0, 0, 0, 0, 2]
    return {
        "one_camera": counted(reply(one, [127, 0, 0, 2])),
        "first_reply_counts": counted(reply(two, [127, 0, 0, 3]), reply(one, [127, 0, 0, 2]),
                                      reply(two, [127, 0, 0, 9]), reply([0xFF] + one[1:], [10, 0, 0, 5])),
        "not_replies": counted(reply(one, [127, 0, 0, 2], extra=bytes(8)), reply(one, [127, 0, 0, 2])[:31], MAGIC,
                               reply(two, [127, 0, 0, 3], kind=2), bytes(5) + reply(one, [1, 2, 3, 4]),
                               reply(two, [224, 0, 0, 1]), reply(two, [0, 0, 0, 0])),
    }


def acknowledged(block_size):
    """The word from which a target takes the block size a camera acknowledges: one less than that size."""
    return struct.pack(">H", max(block_size - 1, 0))


def replies(*values):
    return b"".join(struct.pack(">H", len(v)) + v for v in values)


def register_replies():
    value = lambda v: struct.pack(">H", v)
    # Two reads before identification, then identification's first reads: model, block size mark, firmware.
    identified = replies(value(300), value(5800), value(5800), value(725), value(64001), value(0), value(0))
    return {
        "values": b"\0" + replies(value(300), value(0xFFFF), value(0), value(1)),
        "identification": b"\0" + identified,
        "block_size_named": b"\x01" + acknowledged(1450) + replies(value(300), bytes(1450), value(9460), value(9685)),
        "short_and_long": b"\x01" + acknowledged(2) + replies(b"\x01", b"\x01\x2c\x00", b""),
    }


def picture(model, mark, flags, trailer, blocks=2, block=1450, ack=0, quality=3, lead=b"", later=None, zeros=0):
    data = bytearray((1 + i % 251) for i in range(blocks * block))
    data[:len(lead)] = lead
    data[len(data) - zeros:] = bytes(zeros)
    header = bytes([MODELS.index(model), MARKS.index(mark), flags]) + acknowledged(ack) + bytes([quality])
    header += bytes([MODELS.index(later or model)])
    return header + bytes(data) + bytes(trailer)


def trailer(length, **fields):
    t = bytearray(length)
    t[6:12] = bytes([2, 0, 0, 0, 0, 1])
    for at, value in fields.get("bytes", {}).items():
        t[at] = value
    if "rect" in fields:
        at, (w, h) = fields["rect"]
        t[at:at + 8] = struct.pack(">4H", 0, 0, w, h)
    return bytes(t)


def pictures():
    h264, iframe, half, named, changed = 0x01, 0x02, 0x08, 0x40, 0x80
    return {
        "jpeg_5800": picture(5800, 64001, 0, trailer(100, bytes={80: 4, 81: 3}, rect=(82, (1920, 1200))), blocks=3),
        "jpeg_5800_half_zero_width": picture(5800, 61315, half, trailer(90, bytes={81: 3}, rect=(82, (0, 1200)))),
        "jpeg_old_firmware": picture(9460, 40819, 0, trailer(100)),
        "jpeg_four_sensor": picture(9460, 64001, 0, trailer(22, bytes={12: 0x0A, 13: 3}, rect=(14, (800, 600)))),
        "jpeg_reset": picture(6200, 61315, 0, trailer(100, bytes={0: 1, 80: 4, 81: 3}, rect=(82, (1600, 1200)))),
        "h264_reset_as_other_model": picture(4705, 64001, h264 | iframe | changed,
                                             trailer(93, bytes={0: 1, 80: 4, 92: 1}, rect=(82, (1280, 1024))),
                                             later=9685),
        "jpeg_small_blocks": picture(5800, 64001, named, trailer(100, bytes={80: 4, 81: 3}, rect=(82, (64, 48))),
                                     blocks=4, block=64, ack=64),
        "h264_iframe_4705": picture(4705, 64001, h264 | iframe, trailer(93, bytes={80: 4, 92: 1},
                                                                         rect=(82, (1280, 1024))),
                                    lead=b"\0\0\0\x01\x65"),
        "h264_pframe_9685": picture(9685, 64001, h264 | 0x10, trailer(89), lead=b"\x41\x9a"),
        "h264_zero_tail": picture(6205, 64001, h264, trailer(93), zeros=1000),
        "h264_all_zero": picture(5805, 64001, h264 | iframe | named, trailer(93, bytes={80: 4, 92: 1},
                                                                            rect=(82, (640, 480))),
                                 block=128, ack=128, zeros=256),
        "h264_too_short": picture(4705, 64001, h264, trailer(92)),
        "h264_trailer_only": picture(7305, 64001, h264 | iframe, trailer(93, bytes={92: 1}), blocks=0),
    }


def firmware_words():
    words = " ".join(f"{(i * 2654435761) & 0xFFFF:04x}" for i in range(64))
    return {
        "lines_and_blanks": "1a2b 3c4d\n\n    ff\n",
        "crlf_words": "0000\r\nFFFF\r\n00a5\r\n\tBEEF\r\n",
        "long_line": words + "\n",
        "prefixed_no_end": "0x12 0X34 +56 7",
        "every_blank": " 1\t2\n3\v4\f5\r6 ",
        "either_case_and_zeros": "aBcD AbCd +0x0000FFFF 000000000000000001",
        "only_blanks": " \t\r\n\n",
        # Refused at the word's own place: no digit, a minus, more than 32 bits.
        "lone_plus": "1 +",
        "prefix_without_digit": "1 0x 2",
        "prefix_then_letter": "0Xg",
        "sign_twice": "+-1",
        "negative_wrapping": "7 -FFFFFFFF",
        "minus_zero": "-0",
        "beyond_32_bits": "1 100000000",
        "beyond_32_bits_leading_zeros": "0 0000000100000000",
        # Refused at the next place: text clinging to a word.
        "clinging_sign": "000+0 5",
        "clinging_letter": "1a2bq",
        "clinging_prefix": "00x5",
        "clinging_second_prefix": "0x0x1",
        "clinging_zero_byte": "12\0 34",
        "clinging_before_range": "10000z",
        # Refused as no register's value.
        "word_over": "ffff 10000 1",
        "word_32_bits": "FFFFFFFF",
    }


def state_lines(rows, end="\r\n"):
    return "".join(f"{page}, {reg}, {value}{end}" for page, reg, value in rows)


def padded(length, end="\n"):
    """A line reading as page 0, register 1, value 2, blank-padded in front to the length."""
    return " " * (length - 7) + "0, 1, 2" + end


def state_files():
    saved = [(page, reg, (page * 256 + reg) * 7 % 65536) for page in range(7) for reg in range(32 if page < 3 else 4)]
    return {
        "saved": state_lines(saved),
        "command_registers": state_lines([(3, 112, 5), (3, 113, 7), (3, 126, 160), (3, 10, 1)], "\n"),
        "odd_spacing": "0 , 1 ,2\n\t4,5,\t6  \n65535, 255, 65535",
        "every_blank_and_signs": "\v+3\f,\r+4\t, +5 \r\n0003, 000, 00004\n",
        "later_line_wins": "0, 1, 2\n0, 1, 3\n",
        "line_254_crlf": padded(254, "\r\n") + padded(254, "\r"),
        "two_carriage_returns": "0, 1, 2\r\r\n",
        # Refused lines after good ones: the table keeps the good ones.
        "line_255": "3, 4, 5\n" + padded(255),
        "line_254_two_carriage_returns": "3, 4, 5\n" + padded(254, "\r\r\n"),
        "line_very_long": "3, 4, 5\n" + " " * 1000 + "0, 1, 2\n",
        "empty_line": "0, 1, 2\n\n3, 4, 5\n",
        "carriage_return_line": "0, 1, 2\r\n\r\n",
        "semicolons": "0; 1; 2\n",
        "missing_number": "0, 1, 2\n3, 4,\n",
        "text_after_value": "0, 1, 2 x\n3, 4, 5\n",
        "comma_after_last_value": "0, 1, 2\n3, 4, 5,",
        "negative": "0, -1, 2\n",
        "negative_wrapping": "0, 1, 2\n-4294967295, 1, 1\n",
        "minus_zero": "0, -0, 2\n",
        "sign_alone": "0, 1, 2\n+, 1, 2\n",
        "sign_then_blank": "+ 1, 1, 2\n",
        "hexadecimal": "0x1, 1, 1\n",
        "page_over": "1, 1, 1\n65536, 1, 1\n",
        "register_over": "3, 256, 1\n",
        "value_over": "0, 1, 2\n3, 10, 65536\n",
        "beyond_32_bits": "0, 1, 4294967296\n",
        "zero_byte": "0, 1\0, 2\n",
    }


SENDERS = {"request": 0, "transfer": 1, "other": 2, "stranger": 3}
KINDS = {"raw": 0, "oack": 1, "data": 2, "run": 3, "ack": 4, "acks": 5, "error": 6, "burst": 7}
BLOCK_SIZES = {"keep": 0, 8: 1, 512: 2, 1450: 3, 2904: 4, 16380: 5, 16381: 6, 65532: 7}
NAMES = {"f": 0, "": 1, "getreg": 2, "j_set": 3}


CYCLES = {4096: 0, 4: 1, 16: 2, 256: 3}


def transfer(upload=False, block=1450, retries=3, name="getreg", cycles=4096, before=0, source=0):
    flags = int(upload) | BLOCK_SIZES[block] << 1 | retries << 4 | NAMES[name] << 6
    return bytes([flags, CYCLES[cycles], before]) + struct.pack(">H", source)


def op(kind, sender="request", *words, count=0, raw=b""):
    return bytes([SENDERS[sender] | KINDS[kind] << 2 | count << 5]) + b"".join(struct.pack(">H", w) for w in words) + raw


def raw(sender, packet):
    return op("raw", sender, len(packet), raw=packet)


def tftp_input(transfers, *ops):
    return bytes([len(transfers) - 1]) + b"".join(transfers) + b"".join(ops)


def tftp():
    camera_read = [op("oack", "request", 1450), op("data", "request", 1, 2)]
    return {
        "register_read": tftp_input([transfer()], *camera_read),
        "download_in_blocks": tftp_input([transfer(block=512, name="f", before=3)], op("oack", "transfer", 512),
                                         op("run", "transfer", 3), op("data", "transfer", 4, 100)),
        "download_reordered_with_duplicate": tftp_input(
            [transfer(block=8, name="f")], op("oack", "transfer", 8), op("data", "transfer", 2, 8),
            op("data", "transfer", 1, 8), op("data", "transfer", 2, 8), op("data", "transfer", 3, 0)),
        "hardware_upload": tftp_input([transfer(upload=True, name="j_set", before=4, source=3000)],
                                      op("oack", "request", 1450), op("acks", "request", 3)),
        "upload_connected_by_ack": tftp_input([transfer(upload=True, block=512, name="f", source=600)],
                                              op("ack", "transfer", 0), op("acks", "transfer", 2)),
        "reused_client": tftp_input([transfer(), transfer(block="keep"), transfer(upload=True, name="j_set", source=20)],
                                    *camera_read, *camera_read, op("oack", "request", 1450), op("acks", "request", 1)),
        # Strangers, another port, an ERROR and a late duplicate left queued for the next transfer.
        "strangers_and_stale": tftp_input(
            [transfer(block=8, name="f"), transfer(block=8, name="f")],
            op("oack", "stranger", 8), op("error", "stranger", 1), op("oack", "transfer", 8),
            op("error", "other", 1), op("data", "stranger", 1, 8), op("data", "transfer", 1, 8),
            op("burst", "transfer", count=0), op("data", "transfer", 2, 3), op("data", "transfer", 2, 3),
            op("oack", "other", 8), op("data", "other", 1, 5)),
        "error_from_camera": tftp_input([transfer()], op("oack", "request", 1450),
                                        raw("request", b"\0\5\0\1file not found\0")),
        "last_block_in_last_cycle": tftp_input([transfer(block=8, name="f", cycles=4)], op("oack", "request", 8),
                                               op("run", "request", 3), op("data", "request", 4, 1)),
    }


def netadmin_requests():
    lines = {
        "add": "add 2 1.1.1.4 255.255.255.0\n",
        "delete": "delete 2 1.1.1.4 255.255.255.0\n",
        "delete_arp": "delete-arp 3 192.168.60.77\n",
        "session": "add 2 1.1.1.4 255.255.255.0\nadd 3 1.1.2.3 255.255.255.0\ndelete 2 1.1.1.4 255.255.255.0\n",
        "refused": "add 1 127.0.0.2 255.255.255.0\nadd 2 1.1.1.255 255.255.255.0\nadd 2 1.1.1.4 255.0.255.0\n"
                   "delete-arp 2 224.0.0.1\nadd 02 1.1.1.04 255.255.255.0\nadd  2 1.1.1.4 255.255.255.0\n",
        "edges": "add 2147483647 223.255.255.254 255.255.255.255\nadd 2147483648 1.0.0.1 128.0.0.0\n"
                 "delete 1 1.1.1.1 255.255.255.254\n",
        "overlong": "add 2 1.1.1.4 255.255.255.0" + " " * 60 + "\nadd 2 1.1.1.5 255.255.255.0\n" + "x" * 200,
    }
    # The first byte sets the size of the pieces the bytes are fed in: 0 gives one byte at a time.
    seeds = {name: b"\x3f" + text.encode() for name, text in lines.items()}
    seeds["session_bytewise"] = b"\x00" + lines["session"].encode()
    return seeds


def main():
    write("settings", settings())
    write("numbers", numbers())
    write("version_block", version_blocks())
    write("discovery", discovery())
    write("register_reply", register_replies())
    write("picture", pictures())
    write("firmware_words", firmware_words())
    write("state_file", state_files())
    write("tftp", tftp())
    write("netadmin_request", netadmin_requests())


if __name__ == "__main__":
    main()
