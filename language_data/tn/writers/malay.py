"""Writes malay.tnrules."""
from . import say_as
from . import malayic

HEADER = """\
# Malay text normalisation: numbers as Malaysia writes them. Thousands grouped by commas, the
# fraction after a point, an optional minus sign (the typographic one too); ordinals with ke- (ke-3:
# ketiga); dates written with slashes or hyphens (31/8/1957: tiga puluh satu Ogos ...); times with a
# point after pukul or jam or before pagi, petang, malam, or with a colon (pukul 9.30 pagi: pukul
# sembilan tiga puluh pagi); decades (1990-an); ranges with hingga; scores after skor, menang,
# kalah, seri, mendahului; telephone numbers digit by digit; amounts in ringgit and sen (RM15,
# RM2.50: dua ringgit lima puluh sen, RM1.5 bilion), dollars and euros, percentages, degrees and the
# usual units; the abbreviations that end in a dot (Jln., No., dll.), read as words and never ending
# a sentence in its middle.
#
# Each rule that reads numbers is one search of the text whose branches are tried in order, the
# longest first: a term "$n:text" adds its text only where group n took part. Between rules, at one
# place the longest match wins and, for matches of equal length, the smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

LANGUAGE = malayic.Language(
    file="malay.tnrules",
    header=HEADER,
    cardinal="Num2Cardinal",
    ordinal="Num2Ordinal",
    thousands=",",
    decimal="\\.",
    months=["Januari", "Februari", "Mac", "April", "Mei", "Jun", "Julai", "Ogos", "September",
            "Oktober", "November", "Disember"],
    to="hingga",
    date_before=["tarikh", "hari ini", "esok", "lusa", "semalam", "kelmarin"],
    date_names=["Isnin", "Selasa", "Rabu", "Khamis", "Jumaat", "Sabtu", "Ahad", "Hari Pekerja",
                "Hari Kebangsaan", "Hari Merdeka", "Hari Malaysia", "Hari Raya",
                "Hari Raya Aidilfitri", "Hari Raya Haji", "Aidilfitri", "Aidiladha", "Deepavali",
                "Krismas", "Tahun Baru", "Tahun Baru Cina", "Thaipusam", "Hari Wesak", "Wesak",
                "Hari Guru", "Hari Ibu", "Hari Bapa", "Hari Kanak-kanak", "Hari Valentine"],
    time_before=["pukul", "jam"],
    time_after=["pagi", "petang", "malam", "tengah hari", "tengah malam"],
    score_before=["skor", "keputusan", "menang", "kalah", "seri", "mendahului", "tewas"],
    scales=["ribu", "juta", "bilion", "trilion"],
    currencies=[],
    cents=[("RM", "ringgit", "sen")],
    units=[("ft", " kaki"), ("lb", " paun"), ("lbs", " paun"), ("oz", " auns"), ("yd", " ela"),
           ("%", " peratus"), ("°C", " darjah Celsius"), ("℃", " darjah Celsius"),
           ("°", " darjah"), ("km/j", " kilometer sejam"), ("km/h", " kilometer sejam"),
           ("km²", " kilometer persegi"), ("km", " kilometer"), ("kg", " kilogram"),
           ("g", " gram"), ("mg", " miligram"), ("cm", " sentimeter"), ("mm", " milimeter"),
           ("m²", " meter persegi"), ("m³", " meter padu"), ("m", " meter"), ("ha", " hektar"),
           ("l", " liter"), ("L", " liter"), ("ml", " mililiter"), ("mL", " mililiter"),
           ("‰", " per seribu"), ("μm", " mikrometer"), ("µm", " mikrometer"),
           ("μg", " mikrogram"), ("µg", " mikrogram"), ("KB", " kilobait"), ("MB", " megabait"),
           ("GB", " gigabait"), ("TB", " terabait"), ("kWh", " kilowatt jam"),
           ("kW", " kilowatt"), ("W", " watt"), ("mAh", " miliampere jam")],
    abbreviations=[("Jln", "Jalan"), ("Jl", "Jalan"), ("No", "nombor"), ("no", "nombor"),
                   ("Dr", "Doktor"), ("Prof", "Profesor"), ("En", "Encik"), ("Pn", "Puan"),
                   ("Sdn", "Sendirian"), ("Bhd", "Berhad"), ("Tmn", "Taman"), ("Kg", "Kampung"),
                   ("Bil", "Bilangan"), ("hlm", "halaman"), ("ms", "muka surat"),
                   ("spt", "seperti"), ("kpd", "kepada"), ("drpd", "daripada"), ("Tn", "Tuan"),
                   ("Hj", "Haji"), ("Hjh", "Hajah"), ("Sdr", "Saudara")],
    clause_abbreviations=[("dll", "dan lain-lain"), ("dsb", "dan sebagainya"),
                          ("dst", "dan seterusnya")],
    currency_words={"USD": " dolar Amerika", "EUR": " euro", "GBP": " paun sterling",
                    "JPY": " yen", "CNY": " yuan", "KRW": " won", "MYR": " ringgit",
                    "SGD": " dolar Singapura", "IDR": " rupiah", "HKD": " dolar Hong Kong",
                    "AUD": " dolar Australia", "THB": " baht", "PHP": " peso", "INR": " rupee",
                    "SAR": " riyal"},
    sign_words={"$": " dolar"},
    scale_abbreviations=[],
    duration=("jam", "minit", "saat"),
    signs=[("×", "darab"), ("÷", "bahagi"), ("=", "sama dengan"), ("+", "tambah"),
           ("−", "tolak"), ("-", "tolak")],
    zone_signs=[("+", "tambah"), ("−", "tolak"), ("-", "tolak")],
    score_verbs=["menewaskan", "mengalahkan", "membenam", "menundukkan", "menang ke atas",
                 "tewas kepada", "kalah kepada", "seri dengan"],
    code_before=["poskod", "kod pos", "kod", "nombor akaun"],
    roman_cardinal_before=["bab", "perkara", "jilid", "bahagian", "tingkatan", "siri", "abad"],
    roman_ordinal_before=["Perang Dunia"],
    regnal_names=["Yohanes Paulus", "Benedict", "Yohanes", "Paulus"],
    times="kali",
    code_signs=("sempang", "garis condong"),
    number_words=["[Nn]ombor ", "[Nn]o\\. ", "[Ii]nvois "],
    hotlines=["1[ -]?[38]00[ -]?[0-9]{2}[ -]?[0-9]{4}"],
    periods_am=[(12, 12, "tengah malam"), (1, 11, "pagi")],
    periods_pm=[(12, 12, "tengah hari"), (1, 2, "tengah hari"), (3, 6, "petang"), (7, 11, "malam")],
)
FILE = LANGUAGE.file


@say_as.adding("malay")
def text():
    return malayic.text(LANGUAGE)
