local obj = {name = "obj"}
function obj:call(...) return self.name, select('#', ...), ... end
print(obj:call())
print(obj:call(1, 2))
