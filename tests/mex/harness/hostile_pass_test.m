% hostile_pass itself, on stand-in modules (Octave functions written here):
% a sound one passes; each with one fault fails, naming the call that shows
% it. Each fault is met only by one kind of case (an argument's value, a
% structure field replaced or removed, an output count, a usage return, a
% runaway allocation), so each run also shows that kind is tried.
1;

function write_standin (folder, name, fault)
  % name(a, s): a real scalar and a structure with a real scalar field
  % "size"; refusals carry the module's name as the host layer's do. FAULT
  % is a line run first.
  body = {
    'function varargout = %s (varargin)'
    '  %s'
    '  if (nargin != 2), error (''%s: Two inputs required.''); end'
    '  a = varargin{1}; s = varargin{2};'
    '  if (! (isnumeric (a) && isreal (a) && isscalar (a))), error (''%s: Arg 1 must be a real scalar.''); end'
    '  if (! (isstruct (s) && isscalar (s) && isfield (s, ''size''))), error (''%s: Arg 2 must be a mesh.''); end'
    '  if (! (isnumeric (s.size) && isreal (s.size) && isscalar (s.size))), error (''%s: Bad size.''); end'
    '  if (nargout > 1), error (''%s: One output.''); end'
    '  varargout{1} = double (a) + double (s.size);'
    'end'};
  text = sprintf ([strjoin(body', "\n") "\n"], name, fault, name, name, name, name, name);
  fid = fopen (fullfile (folder, [name '.m']), 'w');
  fputs (fid, text);
  fclose (fid);
end

function message = pass_failure (name, valid)
  % The pass's error ('' when it passes); what it printed is swallowed.
  message = '';
  try
    evalc ('hostile_pass (name, {valid, 1});');
  catch err
    message = err.message;
  end
end

folder = tempname ();
mkdir (folder);
addpath (folder);
valid = {0.5, struct('size', 3, 'name', 'mesh')};

write_standin (folder, 'standin_sound', '');
assert (pass_failure ('standin_sound', valid), '');
% A usage text and no output is a normal return.
write_standin (folder, 'standin_usage', 'if (nargin == 0), printf (''usage: standin_usage (a, s)\n''); return; end');
assert (pass_failure ('standin_usage', valid), '');

faults = {
  % name, the fault, the text its failure must hold
  'standin_nan', 'if (nargin == 2 && isnumeric (varargin{1}) && any (isnan (varargin{1}(:)))), error (''index out of bound''); end', ...
    'argument 1 <- NaN, 1 outputs: an error not raised by the module: index out of bound'
  'standin_field', 'if (nargin == 2 && isstruct (varargin{2}) && ! isfield (varargin{2}, ''name'')), error (''no name''); end', ...
    'argument 2 without field name, 1 outputs: an error not raised by the module: no name'
  'standin_cell', 'if (nargin == 2 && isstruct (varargin{2}) && isfield (varargin{2}, ''size'') && iscell (varargin{2}(1).size)), error (''a cell''); end', ...
    'argument 2, field size <- cell, 1 outputs: an error not raised by the module: a cell'
  'standin_zero', 'if (nargout == 0), error (''no output asked''); end', ...
    'call 1, argument 1 <- NaN, 0 outputs: an error not raised by the module: no output asked'
  'standin_silent', 'if (nargin == 0), return; end', ...
    'first 0 arguments, 1 outputs: an error not raised by the module: element number 1 undefined in return list'
  'standin_runaway', 'if (nargin == 2 && nargout == 1 && isequal (varargin{1}, 2^20)), x = ones (144 * 2^20, 1); end', ...
    'argument 1 <- 2^20, 1 outputs: resident memory grew by'
};
for k = 1:rows (faults)
  write_standin (folder, faults{k, 1}, faults{k, 2});
  message = pass_failure (faults{k, 1}, valid);
  assert (! isempty (strfind (message, faults{k, 3})), '%s: the pass ended with: %s', faults{k, 1}, message);
end
% 'no_large' keeps the size that fits from the argument, 'no_huge' every large one.
assert (isempty (strfind (evalc ('hostile_pass (''standin_sound'', {valid, 1}, ''no_large'', 1);'), ...
                          'argument 1 <- 2^20,')));
text = evalc ('hostile_pass (''standin_sound'', {valid, 1}, ''no_huge'', 1);');
assert (isempty (strfind (text, 'argument 1 <- 2^20,')) && isempty (strfind (text, 'argument 1 <- huge')));
assert (! isempty (strfind (text, 'argument 2, field size <- huge 2^31,')));

rmpath (folder);
confirm_recursive_rmdir (false, 'local');
rmdir (folder, 's');
disp PASS
