export { dateKey, monthKey } from "../../core/format";
export { stepMonth } from "../../finance/derived";
