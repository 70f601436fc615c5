export { toAmount } from "../../finance/derived";
