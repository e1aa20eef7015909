"""Writes korean.tnrules."""
from . import say_as
from . import CLOCK_H, CLOCK_H_END, BO, Rules, added_time, currencies, other_digits_map
from . import other_digits_rule, source
from . import code_branch
from . import code_trie, trie_pattern
from . import twelve_hour

# (a particle is written against the code before it: 20 USD를)
HANGUL = ("hangul",)

FILE = "korean.tnrules"

HEADER = """\
# Korean text normalisation: numbers as Korean writes them. Thousands grouped by commas, the fraction
# after a point, an optional minus sign (the typographic one too), read in Sino-Korean words; before
# the counters that count in native words (명, 개, 살, 시, 마리, 잔, 권, ...) in those up to 99 (다섯
# 명, 두 시, 스무 살, 첫 번째); times (10:30: 열 시 삼십 분), months (6월: 유월, 10월: 시월), dates
# written with points (2025. 3. 1.), telephone numbers digit by digit with 공 for zero
# (010-9876-5432), scores (2:1: 이 대 일), ranges with 에서 (3~5명: 세 명에서 다섯 명), amounts in
# won, dollars and euros, percentages and the usual units, temperatures below zero with 영하.
#
# The rules that read numbers are each one search of the text whose branches are tried in order,
# the longest first: a term "$n:text" adds its text only where group n took part. Between rules, at
# one place the longest match wins and, for matches of equal length, the smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

SIGN = "(?:(?<![0-9A-Za-z])(?:-|−))?"
INT = "(?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)"
# Atomic: what follows an amount (a blank, a unit, a counter, a range's sign, no digit) never
# begins with a digit, a point or a comma, so a shorter amount never matches where the whole
# failed, and the search does not try each.
A = "((?>" + SIGN + "(?<![0-9.,])" + INT + "))"
AF = "((?>" + SIGN + "(?<![0-9.,])" + INT + "(?:\\.[0-9]+)?))"
END = "(?![0-9]|[.,][0-9])"

# The counters that count in native numbers up to 99. 개 not in 개월, nor any after 제 (제3권).
NATIVE_COUNTERS = ["명", "개", "살", "시간", "시", "마리", "권", "잔", "병", "곳", "가지", "달",
                   "번째", "켤레", "그루", "송이", "군데", "벌", "통", "자루", "골", "곡", "판",
                   "알", "바퀴", "끼", "채", "척"]
MONTHS = ["일월", "이월", "삼월", "사월", "오월", "유월", "칠월", "팔월", "구월", "시월", "십일월",
          "십이월"]
UNITS = [
    ("ft", " 피트"), ("lb", " 파운드"), ("lbs", " 파운드"), ("oz", " 온스"), ("yd", " 야드"),
    ("km", " 킬로미터"), ("㎞", " 킬로미터"), ("kg", " 킬로그램"), ("㎏", " 킬로그램"),
    ("mm", " 밀리미터"), ("cm", " 센티미터"), ("m²", " 제곱미터"), ("㎡", " 제곱미터"),
    ("m", " 미터"), ("mg", " 밀리그램"), ("g", " 그램"), ("mL", " 밀리리터"), ("ml", " 밀리리터"),
    ("L", " 리터"), ("l", " 리터"), ("ℓ", " 리터"), ("%", " 퍼센트"), ("℃", " 도"), ("°C", " 도"),
    ("°", " 도"), ("원", " 원"), ("달러", " 달러"), ("유로", " 유로"), ("엔", " 엔"),
    ("‰", " 퍼밀"), ("μm", " 마이크로미터"), ("µm", " 마이크로미터"), ("KB", " 킬로바이트"),
    ("MB", " 메가바이트"), ("GB", " 기가바이트"), ("TB", " 테라바이트"), ("mAh", " 밀리암페어시"),
    ("kWh", " 킬로와트시"), ("파운드", " 파운드"), ("위안", " 위안"),
]
# The words of the currencies read here, by code; their signs and codes come from currencies.py.
CURRENCY_WORDS = {"USD": "달러", "EUR": "유로", "JPY": "엔", "GBP": "파운드", "CNY": "위안",
                  "KRW": "원", "CHF": "스위스 프랑", "INR": "루피", "VND": "동", "PHP": "페소",
                  "THB": "바트", "RUB": "루블", "HKD": "홍콩 달러", "CAD": "캐나다 달러",
                  "AUD": "호주 달러", "SGD": "싱가포르 달러", "TRY": "리라"}
# The signs and codes, before or after the amount: not "$" and "₩", which the rules below read as
# before, nor writings with a point or a Han character ("€" before the amount is read below too)
CURRENCY_WRITINGS = [(w, code) for w, code in currencies.writings(CURRENCY_WORDS)
                     if w not in ("$", "₩") and "." not in w and w not in ("円", "元")]
UNITS += [(w, " " + CURRENCY_WORDS[code]) for w, code in CURRENCY_WRITINGS]
# Roman numerals in letters and in the Roman numeral characters (Ⅰ ... ↈ), and fractions: digits
# over digits with a slash or the fraction slash, and the vulgar fraction characters. Written
# without byte escapes, so that a rule whose every match holds one byte is searched only near it.
ROMAN_LETTERS = "((?<![A-Za-z])[IVXLC]+(?![A-Za-z]))"
ROMAN_CHARACTERS = "((?:" + "|".join(chr(c) for c in range(0x2160, 0x2189)) + ")+)"
VULGAR = "(" + "|".join("¼½¾⅐⅑⅒⅓⅔⅕⅖⅗⅘⅙⅚⅛⅜⅝⅞") + ")"


def digits_over(slash):
    # (a denominator of zeros makes no fraction: its digits are read as numbers; one of thousands
    # keeps its commas: 1/10,000)
    return (f"((?<![0-9/.,])[0-9]{{1,6}}{slash}(?!0+(?![0-9]))"
            f"(?:[1-9][0-9]{{0,2}}(?:,[0-9]{{3}})+|[0-9]{{1,6}})"
            f"(?![0-9]|/[0-9]|[.,][0-9]))")


# The particles that change with the syllable before them: after a consonant, after a vowel; and
# (으)로, which takes 로 after a vowel or ㄹ
PARTICLES = [("은", "는"), ("이", "가"), ("을", "를"), ("과", "와")]
# The last digit of a number and how its reading ends: a vowel (이, 사, 오, 구), ㄹ (일, 칠, 팔) or
# another consonant (삼, 육, and 십, 백, 천 after a zero)
LAST_SOUNDS = [("[2459]", "vowel"), ("[178]", "rieul"), ("[036]", "consonant")]


def fraction_particles():
    """(the numerator's last digit, the particles written after the fraction as groups, the terms
    that write each as its reading asks) for each way a reading ends."""
    out = []
    for last, sound in LAST_SOUNDS:
        alternatives, terms = [], []
        for n, pair in enumerate(PARTICLES, 2):
            alternatives.append("(" + "|".join(pair) + ")")
            terms.append(f"${n}:{pair[1] if sound == 'vowel' else pair[0]}")
        alternatives.append("((?:으)?로)")
        terms.append(f"${len(PARTICLES) + 2}:{'으로' if sound == 'consonant' else '로'}")
        # (no syllable of Hangul after the particle: 이다 and the like are no particle)
        out.append(("(?:" + "|".join(alternatives) + ")(?!\\xEA|\\xEB|\\xEC|\\xED)", last, terms))
    return [(last, pattern, terms) for pattern, last, terms in out]


OTHER_SCRIPTS = ["٠١٢٣٤٥٦٧٨٩", "۰۱۲۳۴۵۶۷۸۹", "๐๑๒๓๔๕๖๗๘๙", "٫", "٬"]


def rules():
    r = Rules()
    counter = "(" + trie_pattern(NATIVE_COUNTERS) + ")(?!월|러)"
    unit = "(" + trie_pattern([u[0] for u in UNITS]) + ")(?![A-Za-z])"
    r.comment("""
A code of groups of digits parted by a hyphen or a slash, a group after the first beginning with
zero (2024-0153, 2024/0153): neither a range nor a fraction""")
    r.add_merged([code_branch("다시", "슬래시", "Num2Cardinal", "LocalNum2Digits",
                                 after=["번호 ", "번호", "청구서 ", "송장 ", "주문 "])])
    r.comment("""
Times on the twelve-hour clock (7pm, 7:30 p.m.: 오후 일곱 시 삼십 분); telephone numbers, digit by
digit with 공 for zero; dates written with points or hyphens (년, the month's name, 일); times (열
시 삼십 분, whole hours without their minutes; with seconds after 오전, 오후 and the like or
before 에, 부터, 까지: 열 시 삼십 분 오 초, else a duration: 열 시간); scores (이 대 일), with
a hyphen before 로 or a word of winning or losing (2-1로, 3-0 승리), or standing alone or before a
name (스코어 2-1, 한국 2-1 일본)""")
    r.add_merged(twelve_hour(lambda half, dot: [
        f"$1:{'오전' if half == 'am' else '오후'} ", "Num2CardinalQuantity($1)", "$1: 시", "$2: ",
        "Num2Cardinal($2)", "$2: 분", f"${dot}:."]) + [
        # (an hour written against its h: a time of day after 오전, 오후 and the like or before
        # 에, 부터, 까지, else hours: 24h 운영 is 스물네 시간)
        ("(?:(?<=오전 |오후 |새벽 |아침 |저녁 |밤 |낮 )|(?=[0-9]+h(?:에|부터|까지|쯤|경)))"
         "(?<![0-9])(0?[0-9]|1[0-9]|2[0-4])h(?![0-9A-Za-z])",
         ["Num2CardinalQuantity($1)", "$1: 시"]),
        ("(?<![0-9:.,])([0-9]{1,2})h(?![0-9A-Za-z])", ["Num2CardinalQuantity($1)", "$1: 시간"])])
    r.comment("""
Telephone numbers, digit by digit with 공 for zero, group by group: a number that starts with 0 in
groups (010-1234-5678, 010 1234 5678, 010.1234.5678, (02) 1234-5678), a representative number of
eight digits (1588-1234; not a range of years: 1592-1598), a number after + with its country's
code read as digits after 플러스 (+82 10-1234-5678), a number of three, three and four digits
(555.555.5555), with 1 before it (1-800-555-1234); and 112 and 119 before a word of calling""")
    sep = "[ .-]"
    groups = ["LocalNum2Digits($1)", "$2: ", "LocalNum2Digits($2)", "$3: ", "LocalNum2Digits($3)"]
    us_groups = ["LocalNum2Digits($1)", "$1: ", "LocalNum2Digits($2)", "$3: ",
                 "LocalNum2Digits($3)", "$4: ", "LocalNum2Digits($4)"]
    r.add_merged(prefix="(?<![0-9])(?=[0-9(+])", branches=[
        ("\\((0[0-9]{1,2})\\) ?([0-9]{3,4})" + sep + "([0-9]{4})(?![0-9])", groups),
        ("(0[0-9]{1,2})" + sep + "([0-9]{3,4})" + sep + "([0-9]{4})(?![0-9])", groups),
        (f"(1[568][0-9]{{2}}){sep}(?!1[5-9][0-9]{{2}}(?![0-9]))([0-9]{{4}})(?![0-9])",
         ["LocalNum2Digits($1)", "$2: ", "LocalNum2Digits($2)"]),
        ("(\\+) ?([1-9][0-9]{0,2})[ -]?(?:\\(0\\)[ -]?)?0?([0-9]{1,3})" + sep + "([0-9]{3,4})"
         + sep + "([0-9]{4})(?![0-9])",
         ["$1:플러스 ", "LocalNum2Digits($2)", "$3: ", "LocalNum2Digits($3)", "$4: ",
          "LocalNum2Digits($4)", "$5: ", "LocalNum2Digits($5)"]),
        ("(?:(1)" + sep + ")?\\(([0-9]{3})\\) ?([0-9]{3})" + sep + "([0-9]{4})(?![0-9])",
         us_groups),
        ("(?:(1)" + sep + ")?([0-9]{3})" + sep + "([0-9]{3})" + sep + "([0-9]{4})(?![0-9])",
         us_groups),
        ("(11[29])(?=(?:에|로|으로|번|에서)? ?(?:신고|전화|연락|출동|구조|구급|상황))",
         ["LocalNum2Digits($1)"]),
    ])
    score_alone = "(?<![0-9A-Za-z가-힣.,/:~-])(?<!번호 )(?<!호 )(?<!번 )(?<!제 )"
    counter_or_unit = trie_pattern(NATIVE_COUNTERS + [u[0] for u in UNITS if u[0] >= "가"]
                                   + ["년", "월", "주", "회", "차", "세", "층", "분", "초", "배",
                                      "점", "경기", "라운드"]) + "|일(?!본)"
    clock = "(?:(?<=오전 |오후 |새벽 |아침 |저녁 |밤 |낮 )|(?=[0-9:]+(?:에|부터|까지|쯤|경)))"
    r.add_merged(prefix="(?<![0-9])(?=[0-9])", branches=[
        (f"{clock}([0-9]{{1,2}}):(?:00|([0-5][0-9])):(?:00|([0-5][0-9]))(?![0-9])",
         ["Num2CardinalQuantity($1)", "$1: 시", "$2: ", "Num2Cardinal($2)", "$2: 분", "$3: ",
          "Num2Cardinal($3)", "$3: 초"]),
        ("([0-9]{1,2}):([0-5][0-9]):([0-5][0-9])(?![0-9])",
         ["Num2CardinalQuantity($1)", "$1: 시간 ", "Num2Cardinal($2)", "$2: 분 ",
          "Num2Cardinal($3)", "$3: 초"]),
        ("(0[0-9]{1,2})-([0-9]{3,4})-([0-9]{4})(?![0-9])",
         ["LocalNum2Digits($1)", "$2: ", "LocalNum2Digits($2)", "$3: ", "LocalNum2Digits($3)"]),
        ("((?:1[0-9]|20)[0-9]{2})(?:\\. ?|-|/)(1[0-2]|0?[1-9])(?:\\. ?|-|/)(3[01]|[12][0-9]|0?[1-9])"
         "(?:(\\.)(?= *$| *\\n))?\\.?(?![0-9])",
         ["Num2Cardinal($1)", "$1: 년 ", "$2:map:month", "$3: ", "Num2Cardinal($3)", "$3: 일",
          "$4:."]),
        (f"(0?[0-9]|1[0-9]|2[0-4])(?::|{CLOCK_H})(?:00|([0-5][0-9])){CLOCK_H_END}(?![0-9])",
         ["Num2CardinalQuantity($1)", "$1: 시", "$2: ", "Num2Cardinal($2)", "$2: 분"]),
        ("([0-9]{1,2}):([0-9])(?![0-9])", ["Num2Cardinal($1)", "$2: 대 ", "Num2Cardinal($2)"]),
        ("([0-9]{1,2})-([0-9]{1,2})(?=(?:으)?로|의 |(?: ?(?:승리|승|패배|패|무승부|완승|역전승)))",
         ["Num2Cardinal($1)", "$2: 대 ", "Num2Cardinal($2)"]),
        # (a pair that stands as a word of its own, alone or before a name, is a score too:
        # 한국 2-1 일본, 스코어 2-1; not a code's number after 번호, 호 or 제, nor a range before
        # a counter, a unit or a word of time)
        (f"{score_alone}([0-9]{{1,2}})-([0-9]{{1,2}})(?![0-9A-Za-z가-힣/:~-]|[.,][0-9])"
         "(?= *(?:$|\\n|[,.!?;)…])"
         f"| (?!{counter_or_unit})[가-힣]{{2}})",
         ["Num2Cardinal($1)", "$2: 대 ", "Num2Cardinal($2)"]),
        ("(?<![0-9.,])(0[0-9]{2,})(?![0-9]|[.,][0-9])", ["LocalNum2Digits($1)"]),
        (digits_over("⁄"), ["Num2Fraction($1)"]),
    ])
    r.comment("""
A month and day with a slash before 에, 부터 or 까지 (3/15에: 삼월 십오 일에), otherwise fractions
(삼분의 이) and the particle after one, as its reading asks (2/3은: 삼분의 이는), searched only near
their slashes""")
    r.comment("""
A whole number and its fraction, joined by 과 or 와 as the whole number's reading ends, a unit
after them (1 1/2 kg: 일과 이분의 일 킬로그램); a fraction with its minus sign (-1/2: 마이너스
이분의 일); a square root (√2: 루트 이)""")
    mixed = f"(?<![0-9.,])([0-9]+) {digits_over('/')}(?:{BO}{unit})?"
    r.add_merged(prefix="(?<![0-9])(?=[0-9]+ [0-9])", branches=[
        (f"(?=[0-9]*[2459] ){mixed}", ["Num2Cardinal($1)", "$1:와 ", "Num2Fraction($2)",
                                       "$3:map:unit"]),
        (mixed, ["Num2Cardinal($1)", "$1:과 ", "Num2Fraction($2)", "$3:map:unit"]),
    ])
    r.add(f"(?<![0-9A-Za-z])(?:-|−){digits_over('/')}", "마이너스 +Num2Fraction($1)")
    r.add("(?<=[0-9]) ?√ ?([0-9]+(?:\\.[0-9]+)?)", " 루트 +Num2Cardinal($1)")
    r.add("√ ?([0-9]+(?:\\.[0-9]+)?)", "루트 +Num2Cardinal($1)")
    r.add_merged(prefix="(?<![0-9])(?=[0-9])", branches=[
        ("(?<![0-9/.,])(1[0-2]|0?[1-9])/(3[01]|[12][0-9]|0?[1-9])(?=에|부터|까지)",
         ["$1:map:month", "$2: ", "Num2Cardinal($2)", "$2: 일"]),
        # (a particle after the fraction agrees with its reading's last syllable, the
        # numerator's: 2/3은 is 삼분의 이는, 3/4가 사분의 삼이, 1/2로 이분의 일로)
        *[(f"(?=[0-9]*{last}/){digits_over('/')}{particles}", ["Num2Fraction($1)"] + terms)
          for last, particles, terms in fraction_particles()],
        (digits_over("/"), ["Num2Fraction($1)"]),
    ])
    r.comment("""
Signs before the amount: currencies by sign or code, an amount in won with its scale word (₩5만:
오만 원), dollars with their cents; the vulgar fraction characters; Roman numerals after 제 or
before 세기, 장, 권, 편, 부, 기 and 차 as a number, and the Roman numeral characters alone as a
number (the numerals in letters in a rule of their own)""")
    signs = [w for w, _ in CURRENCY_WRITINGS]
    roman_context = [(f"(?<=제){{}}", "(?<=제)"), ("{}(?= ?(?:세기|장|권|편|부|기|차))", "")]
    roman = [(form.format(ROMAN_CHARACTERS), ["Roman2Cardinal($1)"]) for form, _ in roman_context]
    r.add_merged(prefix="(?=[A-Z$]|\\xC2|\\xE2)", branches=[
        (f"({code_trie(signs, HANGUL)}){BO}{AF}{END}", ["Num2Cardinal($2)", "$1:map:unit"]),
        (f"₩{BO}([0-9]+)(만|억|조)", ["Num2Cardinal($1)", "$2", "$2: 원"]),
        ("\\$([0-9]+)\\.([0-9]{2})(?![0-9])", ["Num2Cardinal($1)", "$1: 달러 ",
                                                "Num2Cardinal($2)", "$2: 센트"]),
        (VULGAR, ["Num2Fraction($1)"]),
    ] + roman + [(ROMAN_CHARACTERS, ["Roman2Cardinal($1)"])])
    r.add_merged(prefix="(?=[IVXLC])", branches=[
        (form.format(ROMAN_LETTERS), ["Roman2Cardinal($1)"]) for form, _ in roman_context])
    r.comment("""
Signs between numbers: 곱하기, 나누기, 더하기 (the plus of added time too: 90'+3), 빼기 for a minus
sign, and for a hyphen in a sum that = ends (a hyphen elsewhere is a range or a score), and = as the
particle 은 or 는""")
    r.add("(?<=[0-9]|[0-9] )×(?= ?[0-9])", "곱하기")
    r.add("(?<=[0-9]|[0-9] )÷(?= ?[0-9])", "나누기")
    # (their blanks with them: Hangul takes none from the words beside it)
    r.add("(?<=[0-9]) ?\\+ ?(?=[0-9])", " 더하기 +")
    r.add(added_time(), " 더하기 +")
    number = "[0-9]+(?:[.,][0-9]+)?"
    # (the match begins at the sign, which the search looks for first; the blanks stay)
    r.add(f"(?<=[0-9]|[0-9] )(?:-(?= ?{number}(?: ?[-−+×÷] ?{number})* ?=)|−(?= ?[0-9]))", "빼기")
    r.add("(?<=[2459]) ?=(?= ?[0-9])", "는")
    r.add("(?<=[013678]) ?=(?= ?[0-9])", "은")
    r.comment("""
Ranges, 에서 between the two numbers, a native counter after each; numbers before a native
counter; months; amounts with their unit or sign; temperatures below zero (영하 오 도); the rest""")
    r.add_merged(prefix="(?<![0-9])(?=[0-9]|-[0-9]|−[0-9]|₩|\\$|€)", branches=[
        (f"(?<!제)([0-9]{{1,2}}) ?{counter} ?(?:~|–) ?([0-9]{{1,2}}) ?{counter}",
         ["Num2CardinalQuantity($1)", "$2: ", "$2", "$2:에서 ", "Num2CardinalQuantity($3)", "$4: ",
          "$4"]),
        (f"(?<!제)([0-9]{{1,2}}) ?(?:~|–) ?([0-9]{{1,2}}) ?{counter}",
         ["Num2CardinalQuantity($1)", "$3: ", "$3", "$3:에서 ", "Num2CardinalQuantity($2)", "$3: ",
          "$3"]),
        (f"{A} ?(?:~|–) ?{A}{END}", ["Num2Cardinal($1)", "$2:에서 ", "Num2Cardinal($2)"]),
        ("(?<!제)(?<![0-9])(1)번째", ["$1:첫 번째"]),
        (f"(?<!제){A}{BO}{counter}", ["Num2CardinalQuantity($1)", "$2: ", "$2"]),
        ("(?<![0-9])(1[0-2]|0?[1-9])월", ["$1:map:month"]),
        (f"(?:−|-)([0-9]+(?:\\.[0-9]+)?){BO}(?:℃|°C)", ["$1:영하 ", "Num2Cardinal($1)", "$1: 도"]),
        (f"{AF}{BO}km/h", ["$1:시속 ", "Num2Cardinal($1)", "$1: 킬로미터"]),
        (f"{AF}{BO}{unit}", ["Num2Cardinal($1)", "$2:map:unit"]),
        (f"₩{BO}{AF}", ["Num2Cardinal($1)", "$1: 원"]),
        (f"\\${BO}{AF}", ["Num2Cardinal($1)", "$1: 달러"]),
        (f"€{BO}{AF}", ["Num2Cardinal($1)", "$1: 유로"]),
        # (also after a point or a comma that no number above took: 1.5.7, 3,5)
        (f"({SIGN}(?<![0-9]){INT}(?:\\.[0-9]+)?)", ["Num2Cardinal($1)"]),
    ])
    r.comment("""
The digits of other scripts (٩٢, ۵, ๕) written in ASCII digits, which the reading of the rewritten
text reads as numbers""")
    other_digits_rule(r, OTHER_SCRIPTS)
    r.comment("A tilde between a number and what follows it, as between two words: 에서")
    r.add("(?<=[^ \\n]) ?(?:~|～) ?()(?=[0-9−-])", "에서 +$1")
    return r


@say_as.adding("korean")
def text():
    months = [f"{m}|||{MONTHS[m - 1]}" for m in range(1, 13)]
    months += [f"0{m}|||{MONTHS[m - 1]}" for m in range(1, 10)]
    return source(HEADER, rules(), maps=[
        ("; The month by its number; each unit and sign by itself, with the space before its "
         "word", []),
        ("month", months),
        ("unit", [f"{key}|||{words}" for key, words in UNITS]),
        ("ascii_digit", other_digits_map(OTHER_SCRIPTS)),
    ])
