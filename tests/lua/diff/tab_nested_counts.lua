local inventory = {fruit = {apple = 3, pear = 2}, veg = {kale = 1}}
local total = 0
for _, cat in pairs(inventory) do for _, n in pairs(cat) do total = total + n end end
print(total)
