-- Answers the jingle-info query ("google:jingleinfo") of a client with the
-- STUN server and the relay server a test chose (module options
-- qv_jingleinfo_stun_host, _stun_port, _relay_host, _relay_token).
local st = require "util.stanza";

local stun_host = module:get_option_string("qv_jingleinfo_stun_host");
local stun_port = module:get_option_string("qv_jingleinfo_stun_port", "3478");
local relay_host = module:get_option_string("qv_jingleinfo_relay_host");
local relay_token = module:get_option_string("qv_jingleinfo_relay_token", "");

local function answer(event)
	local origin, stanza = event.origin, event.stanza;
	local reply = st.reply(stanza):tag("query", { xmlns = "google:jingleinfo" });
	if stun_host then
		reply:tag("stun"):tag("server", { host = stun_host, udp = stun_port }):up():up();
	end
	if relay_host then
		reply:tag("relay")
			:tag("token"):text(relay_token):up()
			:tag("server", { host = relay_host, udp = "3478", tcp = "3478", tcpssl = "443" }):up()
			:up();
	end
	origin.send(reply);
	return true;
end

module:hook("iq-get/self/google:jingleinfo:query", answer);
module:hook("iq-get/bare/google:jingleinfo:query", answer);
module:hook("iq-get/host/google:jingleinfo:query", answer);
