import os
import sys

BUILD_DIR = os.environ.get("KELPIE_BUILD_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build")
sys.path.insert(0, os.path.abspath(BUILD_DIR))
SOURCE_DIR = os.environ.get("KELPIE_SOURCE_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..")
