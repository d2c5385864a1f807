"""varo.uci.protocol: UCI command and message texts and conversation rules."""

from varo._varo import Command, Message, ProtocolError, Session, uci_parse

__all__ = ["Command", "Message", "ProtocolError", "Session", "uci_parse"]
