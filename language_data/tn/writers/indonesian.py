"""Writes indonesian.tnrules."""
from . import say_as
from . import malayic

HEADER = """\
# Indonesian text normalisation: numbers as Indonesian writes them. Thousands grouped by points, the
# fraction after a comma, an optional minus sign (the typographic one too); ordinals with ke- (ke-2:
# kedua); dates written with slashes or hyphens (17/08/1945: tujuh belas Agustus ...); times with a
# point after pukul or jam or before WIB, WITA, WIT, or with a colon (pukul 09.45: pukul sembilan
# empat puluh lima); decades (1990-an); ranges with sampai (s.d. and s/d too); scores after skor,
# menang, kalah, imbang, unggul; telephone numbers digit by digit; amounts in rupiah (Rp10.000,
# Rp 5.000,-, Rp1,5 juta), dollars and euros, percentages, degrees and the usual units; the
# abbreviations that end in a dot (Jl., No., dll., dsb.), read as words and never ending a sentence
# in its middle.
#
# Each rule that reads numbers is one search of the text whose branches are tried in order, the
# longest first: a term "$n:text" adds its text only where group n took part. Between rules, at one
# place the longest match wins and, for matches of equal length, the smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

LANGUAGE = malayic.Language(
    file="indonesian.tnrules",
    header=HEADER,
    cardinal="LocalNum2Cardinal",
    ordinal="LocalNum2Ordinal",
    thousands="\\.",
    decimal=",",
    months=["Januari", "Februari", "Maret", "April", "Mei", "Juni", "Juli", "Agustus",
            "September", "Oktober", "November", "Desember"],
    to="sampai",
    date_before=["tanggal", "tgl.", "hari ini", "besok", "lusa", "kemarin"],
    date_names=["Senin", "Selasa", "Rabu", "Kamis", "Jumat", "Jum'at", "Sabtu", "Minggu", "Ahad",
                "Hari Buruh", "Hari Kemerdekaan", "Hari Pahlawan", "Hari Kartini", "Hari Ibu",
                "Hari Guru", "Hari Anak", "Hari Anak Nasional", "Hari Pendidikan Nasional",
                "Hari Kebangkitan Nasional", "Hari Lahir Pancasila", "Hari Kesaktian Pancasila",
                "Hari Sumpah Pemuda", "Sumpah Pemuda", "Hari Santri", "Hari Bumi", "Hari Raya",
                "Idul Fitri", "Idulfitri", "Idul Adha", "Iduladha", "Lebaran", "Natal", "Paskah",
                "Tahun Baru", "Imlek", "Nyepi", "Waisak", "Hari Valentine"],
    time_before=["pukul", "jam"],
    time_after=["WIB", "WITA", "WIT", "pagi", "siang", "sore", "malam"],
    score_before=["skor", "akhir", "menang", "kalah", "imbang", "unggul", "takluk"],
    scales=["ribu", "juta", "miliar", "triliun"],
    currencies=[("Rp\\.?", "rupiah")],
    cents=[],
    units=[("ft", " kaki"), ("lb", " pon"), ("lbs", " pon"), ("oz", " ons"), ("yd", " yard"),
           ("%", " persen"), ("°C", " derajat Celsius"), ("℃", " derajat Celsius"),
           ("°", " derajat"), ("km/jam", " kilometer per jam"), ("km/j", " kilometer per jam"),
           ("km/h", " kilometer per jam"), ("km²", " kilometer persegi"), ("km", " kilometer"),
           ("kg", " kilogram"), ("g", " gram"), ("mg", " miligram"), ("cm", " sentimeter"),
           ("mm", " milimeter"), ("m²", " meter persegi"), ("m³", " meter kubik"),
           ("m", " meter"), ("ha", " hektare"), ("l", " liter"), ("L", " liter"),
           ("ml", " mililiter"), ("mL", " mililiter"), ("jt", " juta"), ("rb", " ribu"),
           ("‰", " permil"), ("μm", " mikrometer"), ("µm", " mikrometer"), ("μg", " mikrogram"),
           ("µg", " mikrogram"), ("KB", " kilobita"), ("MB", " megabita"), ("GB", " gigabita"),
           ("TB", " terabita"), ("kWh", " kilowatt jam"), ("kW", " kilowatt"), ("W", " watt"),
           ("mAh", " miliampere jam")],
    abbreviations=[("Jl", "Jalan"), ("Jln", "Jalan"), ("No", "nomor"), ("no", "nomor"),
                   ("Tn", "Tuan"), ("Ny", "Nyonya"), ("Sdr", "Saudara"), ("Prof", "Profesor"),
                   ("Dr", "Doktor"), ("dr", "dokter"), ("Kab", "Kabupaten"),
                   ("Kec", "Kecamatan"), ("Kel", "Kelurahan"), ("hlm", "halaman"),
                   ("tgl", "tanggal"), ("Bpk", "Bapak"), ("Yth", "Yang terhormat"),
                   ("yth", "yang terhormat"), ("Tgl", "Tanggal"), ("Hlm", "Halaman"),
                   ("Ir", "Insinyur"), ("drg", "dokter gigi"), ("Sdri", "Saudari"),
                   ("Hj", "Hajjah"), ("Kp", "Kampung"), ("Kel", "Kelurahan")],
    clause_abbreviations=[("dll", "dan lain-lain"), ("dsb", "dan sebagainya"),
                          ("dst", "dan seterusnya"), ("tsb", "tersebut")],
    currency_words={"USD": " dolar Amerika", "EUR": " euro", "GBP": " pound sterling",
                    "JPY": " yen", "CNY": " yuan", "KRW": " won", "IDR": " rupiah",
                    "MYR": " ringgit", "SGD": " dolar Singapura", "HKD": " dolar Hong Kong",
                    "AUD": " dolar Australia", "THB": " baht", "PHP": " peso", "VND": " dong",
                    "INR": " rupee", "SAR": " riyal"},
    sign_words={"$": " dolar"},
    scale_abbreviations=[("rb", "ribu"), ("jt", "juta"), ("M", "miliar"), ("T", "triliun")],
    duration=("jam", "menit", "detik"),
    signs=[("×", "kali"), ("÷", "bagi"), ("=", "sama dengan"), ("+", "tambah"), ("−", "kurang"),
           ("-", "kurang")],
    zone_signs=[("+", "plus"), ("−", "minus"), ("-", "minus")],
    score_verbs=["mengalahkan", "menundukkan", "menaklukkan", "menekuk", "membungkam",
                 "menang atas", "kalah dari", "imbang melawan", "ditahan imbang"],
    code_before=["kode pos", "kode", "nomor rekening", "NIK"],
    roman_cardinal_before=["bab", "pasal", "jilid", "bagian", "kelas", "seri", "tingkat", "abad",
                           "Sri Paus"],
    roman_ordinal_before=["Perang Dunia"],
    regnal_names=["Yohanes Paulus", "Benediktus", "Yohanes", "Paulus", "Gregorius", "Klemens",
                  "Hamengkubuwono", "Hamengku Buwono", "Pakubuwono", "Paku Buwono", "Paku Alam",
                  "Mangkunegara", "Mangkunegoro"],
    times="kali",
    code_signs=("strip", "garis miring"),
    number_words=["[Nn]omor ", "[Nn]o\\. ", "[Ff]aktur ", "[Ii]nvoice "],
    hotlines=["1500[ -]?[0-9]{3}", "(?<=[Hh]ubungi |[Tt]elepon |[Hh]otline |[Tt]elp\\. |[Cc]all [Cc]enter )14[0-9]{3}"],
    periods_am=[(12, 12, "malam"), (1, 10, "pagi"), (11, 11, "siang")],
    periods_pm=[(12, 12, "siang"), (1, 2, "siang"), (3, 5, "sore"), (6, 11, "malam")],
)
FILE = LANGUAGE.file


@say_as.adding("indonesian")
def text():
    return malayic.text(LANGUAGE)
