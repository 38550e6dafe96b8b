"""The fixture admin: a local HTTPS site standing in for every test host."""
