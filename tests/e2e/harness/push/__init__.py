"""Server push for the fixture admin: a Pusher-protocol server over secure web sockets, the
private-channel authorisation endpoint, and the pusher-js client that admin pages load."""
