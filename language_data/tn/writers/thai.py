"""Writes thai.tnrules."""
from . import say_as
from . import BO, Rules, source, trie_pattern

FILE = "thai.tnrules"

HEADER = """\
# Thai text normalisation: numbers as Thai writes them, in ASCII or Thai digits (times and dates
# too). Thousands grouped by commas, the fraction after a point, an optional minus sign (the
# typographic one too); times of day with or without น. (09:45 น.: เก้านาฬิกาสี่สิบห้านาที); dates
# written with slashes (the month's name); the abbreviations that end in a dot (พ.ศ., ค.ศ., the
# months' ม.ค. to ธ.ค., จ., อ., ต., ถ.), read as words and never ending a sentence; ranges with ถึง;
# telephone numbers digit by digit; amounts in baht and dollars, percentages, degrees and the usual
# units.
#
# Each rule that reads numbers is one search of the text whose branches are tried in order, the
# longest first: a term "$n:text" adds its text only where group n took part. Between rules, at one
# place the longest match wins and, for matches of equal length, the smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

THAI_DIGIT = "\\xE0\\xB9[\\x90-\\x99]"
SIGN = "(?:(?<![0-9A-Za-z])(?:-|−))?"
AF = "(" + SIGN + "(?<![0-9.,])(?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)(?:\\.[0-9]+)?)"
END = "(?![0-9]|[.,][0-9])"
MONTHS = ["มกราคม", "กุมภาพันธ์", "มีนาคม", "เมษายน", "พฤษภาคม", "มิถุนายน", "กรกฎาคม",
          "สิงหาคม", "กันยายน", "ตุลาคม", "พฤศจิกายน", "ธันวาคม"]
# The abbreviations of the months, as the letters before the first dot and the rest of the name.
MONTH_ABBREVIATIONS = [("ม", "ค", "กราคม"), ("ก", "พ", "ุมภาพันธ์"), ("มี", "ค", "นาคม"),
                       ("เม", "ย", "ษายน"), ("พ", "ค", "ฤษภาคม"), ("มิ", "ย", "ถุนายน"),
                       ("ก", "ค", "รกฎาคม"), ("ส", "ค", "ิงหาคม"), ("ก", "ย", "ันยายน"),
                       ("ต", "ค", "ุลาคม"), ("พ", "ย", "ฤศจิกายน"), ("ธ", "ค", "ันวาคม")]
UNITS = [("%", "เปอร์เซ็นต์"), ("°C", "องศาเซลเซียส"), ("℃", "องศาเซลเซียส"), ("°", "องศา"),
         ("km", "กิโลเมตร"), ("กม.", "กิโลเมตร"), ("kg", "กิโลกรัม"), ("กก.", "กิโลกรัม"),
         ("cm", "เซนติเมตร"), ("ซม.", "เซนติเมตร"), ("mm", "มิลลิเมตร"), ("มม.", "มิลลิเมตร"),
         ("m", "เมตร"), ("g", "กรัม"), ("ml", "มิลลิลิตร"), ("l", "ลิตร"), ("ชม.", "ชั่วโมง"),
         ("ตร.ม.", "ตารางเมตร"), ("m²", "ตารางเมตร")]


def rules():
    r = Rules()
    time = "(?:([01]?[0-9]|2[0-3])[:.](?:00|([0-5][0-9])))(?: ?น\\.)?"
    time_terms = ["Num2Cardinal($1)", "$1:นาฬิกา", "Num2Cardinal($2)", "$2:นาที"]
    r.comment("""
Telephone numbers digit by digit; times of day, with their น. (its dot is no sentence's end),
and a range of two; dates written with slashes; ranges of numbers with ถึง""")
    r.add_merged(prefix=f"(?<![0-9]|{THAI_DIGIT})(?=[0-9]|{THAI_DIGIT})", branches=[
        ("(0[0-9]{1,2}-[0-9]{3,4}-[0-9]{4})(?![0-9])", ["Num2Digits($1)"]),
        (f"{time} ?(?:–|-) ?(?:([01]?[0-9]|2[0-3])[:.](?:00|([0-5][0-9])))(?: ?น\\.)?(?![0-9])",
         time_terms + ["$3:ถึง", "Num2Cardinal($3)", "$3:นาฬิกา", "Num2Cardinal($4)", "$4:นาที"]),
        (f"{time}(?![0-9])", time_terms),
        ("([0-9]{1,2}) ?น\\.", ["Num2Cardinal($1)", "$1:นาฬิกา"]),
        (f"((?:{THAI_DIGIT}){{1,2}})[:.](?:๐๐|((?:{THAI_DIGIT}){{2}}))(?: ?น\\.)?(?!{THAI_DIGIT})",
         ["LocalNum2Cardinal($1)", "$1:นาฬิกา", "LocalNum2Cardinal($2)", "$2:นาที"]),
        (f"((?:{THAI_DIGIT}){{1,2}})/((?:{THAI_DIGIT}){{1,2}})/((?:{THAI_DIGIT}){{4}})"
         f"(?!{THAI_DIGIT})",
         ["LocalNum2Cardinal($1)", "$2: ", "$2:map:month", "$3: ", "LocalNum2Cardinal($3)"]),
        ("(3[01]|[12][0-9]|0?[1-9])/(1[0-2]|0?[1-9])/([0-9]{4})(?![0-9])",
         ["Num2Cardinal($1)", "$2: ", "$2:map:month", "$3: ", "Num2Cardinal($3)"]),
        (f"({'[0-9]+'}(?:\\.[0-9]+)?) ?(?:–|-) ?(?=[0-9])", ["Num2Cardinal($1)", "$1:ถึง"]),
    ])
    unit = "(" + trie_pattern([u[0] for u in UNITS]) + ")(?![A-Za-z])"
    r.comment("""
Amounts with their unit or sign; numbers in ASCII digits and in Thai digits; the typographic
minus sign""")
    r.add_merged(prefix="(?=[0-9]|-[0-9]|−[0-9]|฿|\\$|\\xE0\\xB9[\\x90-\\x99])", branches=[
        (f"฿{BO}{AF}", ["Num2Cardinal($1)", "$1:บาท"]),
        (f"\\${BO}{AF}", ["Num2Cardinal($1)", "$1:ดอลลาร์"]),
        (f"{AF}{BO}{unit}", ["Num2Cardinal($1)", "$2:map:unit"]),
        (f"{AF}{END}", ["Num2Cardinal($1)"]),
        (f"((?:{THAI_DIGIT})+)", ["LocalNum2Cardinal($1)"]),
    ])
    r.comment("""
Abbreviations that end in a dot, read as words. A match begins at the first dot, the letters
before it staying as written and the rest of the word following them (พ.ศ.: พ + ุทธศักราช), so
that a text is searched at its dots alone""")
    branches = [("(?<=พ)(\\.)ศ\\.", ["$1:ุทธศักราช"]), ("(?<=ค)(\\.)ศ\\.", ["$1:ริสต์ศักราช"])]
    for letters, second, rest in MONTH_ABBREVIATIONS:
        branches.append((f"(?<={letters})(\\.){second}\\.", [f"$1:{rest}"]))
    for letter, rest in (("จ", "ังหวัด"), ("อ", "ำเภอ"), ("ต", "ำบล"), ("ถ", "นน")):
        branches.append((f"(?<=(?<![^ \\n(]){letter})(\\.)", [f"$1:{rest}"]))
    r.add_merged(prefix="(?=\\.)", branches=branches)
    return r


def month_keys(m):
    """A month's number as written: with or without a leading zero, in ASCII or Thai digits."""
    ascii_keys = [str(m)] + ([f"0{m}"] if m < 10 else [])
    return ascii_keys + ["".join(chr(0x0E50 + int(c)) for c in k) for k in ascii_keys]


@say_as.adding("thai")
def text():
    return source(HEADER, rules(), maps=[
        ("; The month by its number; each unit and sign by itself", []),
        ("month", [f"{key}|||{MONTHS[m - 1]}" for m in range(1, 13) for key in month_keys(m)]),
        ("unit", [f"{key}|||{words}" for key, words in UNITS]),
    ])
