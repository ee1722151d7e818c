function assert_usage_text (module, first_line, phrase, refusal)
  % assert_usage_text (module, first_line, phrase, refusal): MODULE called
  % without arguments prints its usage text, which starts with FIRST_LINE and
  % holds PHRASE, and then fails with REFUSAL (see assert_mex_error).
  [text, message] = capture_output ([module ' ()']);
  assert (strncmp (text, first_line, numel (first_line)), text);
  assert (! isempty (strfind (text, phrase)), text);
  assert (message, [module ': ' refusal]);
end
